// The statement reader: the closers that end a statement, and where a
// lost parenthesis is told among the lines of a call's arguments.
#include "nestcheck_fixture.h"

namespace {

// A `)` after a `;` on its line, as where a lambda's body ends inside a
// call, shows that the `;` ended no statement of the call's: the lost `{`
// is told once, not as a parenthesis left open and two closers extra.
TEST_F(Nestcheck, ACloserAfterASemicolonGoesOnWithTheStatement)
{
    EXPECT_EQ(diagnose("bool all_of(mask k)\n"
                       "{\n"
                       "    return call_with(\n"
                       "      data(k), seq(),\n"
                       "      [](auto e) constexpr  return (e && !(e == 0)); });\n"
                       "}\n"),
              "t.c:5:54: error: '}' closes the '(' opened at 3:21\n");
}

// A `)` lost on the last line of an argument list, after one that closes
// a call of that line: the error names that call's `(`, on the line where
// the `)` belongs, and the note the outer `(` that its `)` closes instead.
// With a brace or a constructor's initialisers between, the lines are no
// argument list, and the outer `(` is named.
TEST_F(Nestcheck, ALostCloserIsToldOnTheLastLineOfItsArguments)
{
    const output_case cases[] = {
        {"a call on the last line of the arguments",
         "void defer(executor ex, handler h)\n"
         "{\n"
         "    execute(\n"
         "        prefer(\n"
         "          require(ex, blocking_never),\n"
         "          allocator(alloc),\n"
         "        move_cast(handler)(h));\n"
         "}\n",
         "t.c:6:20: error: '(' is never closed\n"
         "t.c:6:26: note: ')' here closes the '(' at 4:15\n"},
        {"closers in a row: the first one's partner is named",
         "struct has_move {\n"
         "  static const bool value =\n"
         "    sizeof(eval(\n"
         "      static_cast<service*>(0),\n"
         "      static_cast<impl*>(0)) == 1;\n"
         "};\n",
         "t.c:5:25: error: '(' is never closed\n"
         "t.c:5:28: note: ')' here closes the '(' at 3:11\n"},
        {"a constructor's initialisers are no argument list",
         "class accept_op : public op {\n"
         "  accept_op(const error_code& ec,\n"
         "      socket_type socket\n"
         "    : op(ec),\n"
         "      socket_(socket)\n"
         "  {\n"
         "  }\n"
         "};\n",
         "t.c:2:12: error: '(' is never closed\n"
         "t.c:8:1: note: '}' here closes the '{' at 1:29\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
}

// A `)` that closes the arguments, after which the statement goes on at
// their indentation past a comma: the `(` lost is before it, and it is
// the one with no partner, whatever was opened and closed after it on its
// line. A declaration's attributes after its parameters follow no comma.
TEST_F(Nestcheck, ALostOpenerIsToldWhereTheArgumentsGoOn)
{
    const output_case cases[] = {
        {"the statement goes on past a comma",
         "int n = total(\n"
         "    count).of(\n"
         "        a,\n"
         "        b),\n"
         "    c);\n",
         "t.c:2:10: error: ')' has no matching '('\n"},
        {"a declaration's attributes after its parameters follow no comma",
         "extern int lzma_easy_encoder(\n"
         "\tlzma_stream *strm, uint32_t preset, lzma_check check)\n"
         "\tlzma_nothrow;\n"
         "\n"
         "extern int lzma_microlzma_encoder\n"
         "\tlzma_stream *strm, const lzma_options *options);\n",
         "t.c:6:48: error: ')' has no matching '('\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
}

} // namespace
