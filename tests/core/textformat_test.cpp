// Table texts come from files anyone can write: none may be handed to a printf-style call as its format.
// They go through loc_Format, or as an argument to "%s". This reads the sources for a call that does
// otherwise.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SourceRoot = fs::path(H3_TEST_SOURCE_DIR) / ".." / ".." / "src";

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Every function the sources declare printf-style, with the 0-based position of its format among the
// arguments a call writes (a member's count leaves out the object).
std::map<std::string, int> PrintfStyleFunctions() {
    std::map<std::string, int> found = {{"printf", 0}, {"fprintf", 1}, {"sprintf", 1}, {"snprintf", 2}};
    const std::string mark = "__attribute__((format(printf, ";
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(SourceRoot)) {
        if (e.path().extension() != ".h") continue;
        std::string text = ReadAll(e.path());
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            int position = std::atoi(text.c_str() + at + mark.size());
            // Back from the attribute to the parameter list and the name before it.
            size_t close = text.rfind(')', at);
            if (close == std::string::npos) continue;
            int depth = 0;
            size_t open = close;
            for (;; open--) {
                if (text[open] == ')') depth++;
                if (text[open] == '(' && --depth == 0) break;
                if (open == 0) break;
            }
            size_t end = open;
            while (end > 0 && text[end - 1] == ' ')
                end--;
            size_t begin = end;
            while (begin > 0 && IsNameChar(text[begin - 1]))
                begin--;
            size_t lineStart = text.rfind('\n', begin);
            bool member = lineStart != std::string::npos && text[lineStart + 1] == ' ';
            found[text.substr(begin, end - begin)] = position - 1 - (member ? 1 : 0);
        }
    }
    return found;
}

// The arguments of the call whose "(" is at open, split at the commas outside brackets and quotes.
std::vector<std::string> Arguments(const std::string &text, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    char quote = 0;
    for (size_t i = open + 1; i < text.size(); i++) {
        char c = text[i];
        if (quote) {
            if (c == '\\') {
                args.back() += c;
                c = text[++i];
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            depth++;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth-- == 0) break;
        } else if (c == ',' && depth == 0) {
            args.emplace_back();
            continue;
        }
        args.back() += c;
    }
    for (std::string &a : args)
        a.erase(0, a.find_first_not_of(" \n\t"));
    return args;
}

TEST(TableTextFormats, NoTableTextIsTheFormatOfAPrintfStyleCall) {
    const std::map<std::string, int> functions = PrintfStyleFunctions();
    ASSERT_GT(functions.size(), 6u);
    std::vector<std::string> offences;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(SourceRoot)) {
        if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
        std::string text = ReadAll(e.path());
        for (const auto &[name, position] : functions) {
            for (size_t at = text.find(name + "("); at != std::string::npos;
                 at = text.find(name + "(", at + 1)) {
                if (at > 0 && IsNameChar(text[at - 1])) continue;
                std::vector<std::string> args = Arguments(text, at + name.size());
                if (position >= 0 && position < int(args.size()) &&
                    (args[size_t(position)].rfind("loc_", 0) == 0 ||
                     args[size_t(position)].rfind("Str(", 0) == 0))
                    offences.push_back(e.path().filename().string() + ": " + text.substr(at, 80));
            }
        }
    }
    EXPECT_TRUE(offences.empty()) << [&] {
        std::string all;
        for (const std::string &o : offences)
            all += o + "\n";
        return all;
    }();
}

} // namespace
