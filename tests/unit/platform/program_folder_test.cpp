/*
 * Checks how the program's path and folder are cut out of a whole Windows command line. The folder
 * keeps its last backslash and is empty when the path has none.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>

namespace {

// The program folder from the whole command line.
struct FolderCase {
  const char* commandLine;
  const char* folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << '[' << c.commandLine << ']';
}

class ProgramFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderTest, IsThePathUpToItsLastBackslash) {
  EXPECT_EQ(ProgramFolderFromCommandLine(GetParam().commandLine), GetParam().folder);
}

// Without quotes the path ends at the first blank, so the backslashes in "/C3 D:\\other\\" do not
// count. With quotes it ends at the closing quote, blanks after the opening one are skipped, and a
// quote that is never closed gives an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFolderTest,
    ::testing::Values(FolderCase{"\"C:\\Program Files\\Update Tool\\update.exe\" /C5",
                                 "C:\\Program Files\\Update Tool\\"},
                      FolderCase{"C:\\Tools\\update.exe", "C:\\Tools\\"},
                      FolderCase{"C:\\Tools\\update.exe /C3 D:\\other\\", "C:\\Tools\\"},
                      FolderCase{"update.exe /C3", ""},
                      FolderCase{"\"C:\\Program Files\\update.exe /C5", ""},
                      FolderCase{"\" \tC:\\a b\\u.exe\"", "C:\\a b\\"}, FolderCase{"", ""},
                      FolderCase{"\"\"", ""}, FolderCase{"C:\\", "C:\\"}));

TEST(ProgramPath, QuotedPathKeepsItsBlanks) {
  EXPECT_EQ(ProgramPathFromCommandLine("\"C:\\Program Files\\u.exe\" /C5"),
            "C:\\Program Files\\u.exe");
  EXPECT_EQ(ProgramPathFromCommandLine("C:\\Tools\\update.exe"), "C:\\Tools\\update.exe");
}

}  // namespace
