// The messages and notes as nestcheck writes them, byte for byte.
#include "nestcheck_fixture.h"

namespace {

// The messages and notes as written, byte for byte: a closer that meets
// an opener of another kind while its own is open below, and the line
// before which a missing closer belongs.
TEST_F(Nestcheck, MessagesAndNotesAsWritten)
{
    EXPECT_EQ(diagnose("f(a[1)]);\n"), "t.c:1:6: error: ')' closes the '[' opened at 1:4\n");
    EXPECT_EQ(diagnose("int f(int a)\n"
                       "{\n"
                       "    if (a) {\n"
                       "        a++;\n"
                       "    while (a) {\n"
                       "        a--;\n"
                       "    }\n"
                       "    return a;\n"
                       "}\n"),
              "t.c:3:12: error: '{' is never closed\n"
              "t.c:5:15: note: its '}' belongs before this line, where '{' opens no deeper\n");
}

} // namespace
