// The minifilter's bounded log of refusals: each user's share of lines, then one line that says
// the rest goes unlogged; another user keeps his own share.
#include "RefusalLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string written(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), file))
        text += buffer;
    return text;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(RefusalLog, EachUserHasHisShareOfLinesThenOneLineSaysTheRestIsNotLogged)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        vmqf::RefusalLog log(file);
        for (int i = 0; i < 25; ++i)
            log.refused(7, "request for uid 7: refused");
        log.refused(8, "request for uid 8: refused");
    }
    const std::string text = written(file);
    std::fclose(file);
    EXPECT_EQ(count(text, "VMQuorFlt: request for uid 7: refused\n"), vmqf::RefusalLog::kLinesPerWindow);
    EXPECT_EQ(count(text, "further refusals for uid 7 are not logged for 60 s"), 1);
    EXPECT_EQ(count(text, "VMQuorFlt: request for uid 8: refused\n"), 1);
}
