/*
 * Turns a mission description into file bytes in two steps: msn_Lines flattens the mission into
 * keyword and value pairs, and msn_Build renders such pairs as text, whoever made them. mn3_Build
 * then puts finished description bytes into an archive with the other members through hog2_Build.
 * Single fields that are empty, false or zero give no line at all.
 */
#include "writers/missionwriter.h"

namespace h3writers {

std::vector<MsnLine> msn_Lines(const MsnMission &m) {
    std::vector<MsnLine> out;
    auto add = [&out](const char *keyword, const std::string &value, bool quoted = false) {
        out.push_back({keyword, value, quoted});
    };
    if (!m.name.empty()) add("NAME", m.name, true);
    if (!m.author.empty()) add("AUTHOR", m.author, true);
    if (!m.email.empty()) add("EMAIL", m.email);
    for (const std::string &url : m.urls)
        add("URL", url);
    if (m.noMulti) add("MULTI", "no");
    if (m.noSingle) add("SINGLE", "no");
    if (m.trainer) add("TRAINER", "");
    if (!m.keywords.empty()) add("KEYWORDS", m.keywords);
    for (size_t i = 0; i < m.description.size(); i++) {
        if (i > 0) add("", "");
        add("DESCRIPTION", m.description[i], true);
    }
    for (const std::string &ship : m.ships)
        add("SHIP", ship, true);
    if (!m.hog.empty()) add("HOG", m.hog);
    // The count comes from the vector, so it agrees with the LEVEL blocks below, which are
    // numbered from 1.
    add("NUMLEVELS", std::to_string(m.levels.size()));
    for (size_t i = 0; i < m.levels.size(); i++) {
        const MsnLevel &l = m.levels[i];
        add("LEVEL", std::to_string(i + 1));
        if (!l.intro.empty()) add("INTROMOVIE", l.intro);
        if (!l.introDefault.empty()) add("INTRODEFAULT", l.introDefault);
        if (!l.briefing.empty()) add("BRIEFING", l.briefing);
        if (!l.mine.empty()) add("MINE", l.mine);
        if (!l.hog.empty()) add("HOG", l.hog);
        if (!l.score.empty()) add("SCORE", l.score);
        if (!l.progress.empty()) add("PROGRESS", l.progress);
        if (!l.end.empty()) add("ENDMOVIE", l.end);
        if (l.secret) add("SECRET", std::to_string(l.secret));
        if (l.branch) add("BRANCH", std::to_string(l.branch));
        if (l.endMission) add("ENDMISSION", "");
    }
    return out;
}

std::vector<uint8_t> msn_Build(const std::vector<MsnLine> &lines) {
    std::string text;
    for (const MsnLine &line : lines) {
        if (line.keyword.empty()) {
            text += " ";
        } else {
            text += line.keyword;
            // A bare keyword gets no trailing space, so TRAINER stands alone, while a quoted empty
            // value still gives the keyword, a space and two quotes.
            if (!line.value.empty() || line.quoted) text += " ";
        }
        if (line.quoted)
            text += "\"" + line.value + "\"";
        else
            text += line.value;
        text += "\r\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool mn3_Build(const std::string &msnName, const std::vector<uint8_t> &msn, std::vector<Hog2Member> members,
               std::vector<uint8_t> &out, std::string *error) {
    // The vector was taken by value, so adding the description leaves the caller's list as it was.
    members.push_back({msnName, msn});
    return hog2_Build(std::move(members), out, error);
}

} // namespace h3writers
