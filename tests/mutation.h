// Seeded damage for the corruption loops of the file readers: cut short, bytes overwritten, a count or
// length field made huge, a stretch of bytes made long. The loops run under ASan, so a reader that
// overruns on any of these fails there.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class Mutation { Truncate, TruncateAtField, Overwrite, HugeField, RandomRun };

struct MutationSample {
    std::vector<uint8_t> bytes;
    // Offsets of counts, lengths and indices worth blowing up; also the boundaries to cut at.
    std::vector<size_t> fields;
};

inline Mutation mutation_Pick(std::mt19937 &rng) {
    return static_cast<Mutation>(rng() % 5);
}

inline std::vector<uint8_t> mutation_Apply(const MutationSample &s, Mutation kind, std::mt19937 &rng) {
    std::vector<uint8_t> bytes = s.bytes;
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    if (bytes.empty()) return bytes;
    if (s.fields.empty() && (kind == Mutation::TruncateAtField || kind == Mutation::HugeField))
        kind = Mutation::Overwrite;
    switch (kind) {
    case Mutation::Truncate:
        bytes.resize(pick(bytes.size()));
        break;
    case Mutation::TruncateAtField:
        bytes.resize(s.fields[pick(s.fields.size())] + pick(4));
        break;
    case Mutation::Overwrite:
        for (size_t n = 1 + pick(8); n > 0; n--)
            bytes[pick(bytes.size())] = static_cast<uint8_t>(rng());
        break;
    case Mutation::HugeField: {
        size_t at = s.fields[pick(s.fields.size())];
        static const uint8_t values[] = {0xFF, 0x7F, 0x80, 0x00};
        uint8_t v = values[pick(4)];
        for (size_t k = 0; k < 4 && at + k < bytes.size(); k++)
            bytes[at + k] = k == 0 ? static_cast<uint8_t>(rng()) | 0x40 : v;
        break;
    }
    case Mutation::RandomRun: {
        size_t at = pick(bytes.size()), n = 1 + pick(32);
        for (size_t k = 0; k < n && at + k < bytes.size(); k++)
            bytes[at + k] = static_cast<uint8_t>(rng());
        break;
    }
    }
    return bytes;
}

inline std::vector<uint8_t> mutation_Damage(const MutationSample &s, std::mt19937 &rng) {
    return mutation_Apply(s, mutation_Pick(rng), rng);
}

// The same for texts (keyword, string-table and settings files): cut short, characters overwritten (half of
// them with one of the specials, the characters the reader treats apart), a long run of one special spliced
// in, or pieces inserted: the given splices, else a stretch of the text itself.
struct TextMutation {
    std::string specials;             // may hold zero bytes
    std::vector<std::string> splices; // empty: stretches of the text are inserted
    size_t overwrites = 10;
    size_t longRun = 200; // a run is longRun to 3 × longRun characters
};

inline std::string mutation_DamageText(const std::string &sample, const TextMutation &m, std::mt19937 &rng) {
    std::string text = sample;
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    auto special = [&] { return m.specials.empty() ? char(rng()) : m.specials[pick(m.specials.size())]; };
    if (text.empty()) return text;
    switch (rng() % 4) {
    case 0:
        text.resize(pick(text.size()));
        break;
    case 1:
        for (size_t n = 1 + pick(m.overwrites); n > 0; n--)
            text[pick(text.size())] = rng() % 2 ? special() : char(rng());
        break;
    case 2:
        text.insert(pick(text.size()), std::string(m.longRun + pick(2 * m.longRun), special()));
        break;
    default:
        for (size_t n = 1 + pick(6); n > 0; n--) {
            std::string piece = m.splices.empty() ? sample.substr(pick(sample.size()), pick(80))
                                                  : m.splices[pick(m.splices.size())];
            text.insert(pick(text.size()), piece);
        }
        break;
    }
    return text;
}
