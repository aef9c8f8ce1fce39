// Macro families: #define bodies that do not pair among themselves are no
// fault where, expanded at their uses, the text pairs; a body that lost a
// bracket is still found, at that body. By name (the block pass first) and
// through a pipe (the full reading alone) alike.
#include "nestcheck_fixture.h"

namespace {

const std::string table_makers = "#define HEAD(n) { n, {\n"
                                 "#define ENTRY_A(n) HEAD(n) 1 } },\n"
                                 "#define ENTRY_B(n) HEAD(n) 2 } },\n";

const std::string loop_macros = "#define for_nexthops(fi) {\t\\\n"
                                "\tint nhsel;\t\t\t\\\n"
                                "\tfor (nhsel = 0; nhsel < (fi)->n; nhsel++)\n"
                                "#define change_nexthops(fi) {\t\\\n"
                                "\tint nhsel;\t\t\t\\\n"
                                "\tfor (nhsel = 0; nhsel < (fi)->n; nhsel++)\n"
                                "#define endfor_nexthops(fi) }\n";

TEST_F(Nestcheck, MacroFamiliesPairAtTheirUses)
{
    // For the head made of two bodies, follow the depth: DEFINE_TYPE_PRE opens one,
    // DEFINE_TYPE_REGISTER closes it and opens two, {C;} adds nothing, and DEFINE_TYPE_END closes
    // the two, so DEFINE_TYPE comes to nought. TIMEOUT and GROUP show the reverse: the body of ALL
    // pairs as written, but expanded it takes in GROUP's stray ')', and the error belongs at 2:19,
    // in GROUP. OPEN has no body or use to complete it, so it is blamed by itself.
    const output_case cases[] = {
        {"a table's entry makers on a common head, used",
         table_makers + "#define ENTRY_C(n) HEAD(n) 3 } },\n"
                        "static const struct t table[] = { ENTRY_A(1) ENTRY_B(2) ENTRY_C(3) };\n",
         ""},
        {"the same, the makers used in another file", table_makers, ""},
        {"one maker lost a closer", table_makers + "#define ENTRY_C(n) HEAD(n) 3 },\n",
         "t.c:4:30: error: '}' has no matching '{'\n"},
        {"loops that open what another macro closes",
         loop_macros + "int f(struct fi *fi)\n{\n\tfor_nexthops(fi) {\n\t\tg(nh);\n\t} endfor_nexthops(fi);\n"
                       "\tchange_nexthops(fi) {\n\t\th(nh);\n\t} endfor_nexthops(fi);\n\treturn 0;\n}\n",
         ""},
        {"a use that lost its block's closer",
         loop_macros + "int f(struct fi *fi)\n{\n\tfor_nexthops(fi) {\n\t\tg(nh);\n\t} endfor_nexthops(fi);\n"
                       "\tchange_nexthops(fi) {\n\t\th(nh);\n\t endfor_nexthops(fi);\n\treturn 0;\n}\n",
         "t.c:13:22: error: '{' is never closed\nt.c:17:1: note: '}' here closes the '{' at 9:1\n"},
        {"a body that lost a parenthesis",
         "#define for_each(x) { int i; for (i = 0; i < (x); i++\n#define end_for_each }\n"
         "void f(int n)\n{\n\tfor_each(n) {\n\t\tg(i);\n\t} end_for_each;\n}\n",
         "t.c:1:34: error: '(' is never closed\nt.c:2:22: note: '}' here closes the '{' at 1:21\n"},
        {"a head made of two bodies, named in a body before them",
         "#define DEFINE_TYPE(T, t, C) DEFINE_TYPE_BEGIN(T, t) {C;} DEFINE_TYPE_END()\n"
         "#define DEFINE_TYPE_PRE(T, t) \\\nstatic GType t##_get_type_once (void) { \\\n  return 0; \\\n\n"
         "#define DEFINE_TYPE_REGISTER(T, t) \\\n} \\\nstatic GType t##_once (void) \\\n{ \\\n  GType id = "
         "register_type (); \\\n    { /* custom code follows */\n"
         "#define DEFINE_TYPE_END() \\\n    } \\\n  return id; \\\n} /* closes t##_once() */\n"
         "#define DEFINE_TYPE_BEGIN(T, t) \\\n  DEFINE_TYPE_PRE(T, t) \\\n  DEFINE_TYPE_REGISTER(T, t)\n",
         ""},
        {"a body that lost a bracket, named in a body that pairs",
         "#define TIMEOUT (1<<0)\n#define GROUP 1<<2)\n#define ALL (TIMEOUT | GROUP)\n",
         "t.c:2:19: error: ')' has no matching '('\n"},
        {"a list maker that lost an opener, an empty line after its last backslash",
         "#define ERRNO_MAP(XX) \\\n  XX(E2BIG, \"too long\") \\\n  XXEACCES, \"denied\") \\\n\n"
         "typedef enum {\n#define XX(code, _) UV_ ## code = -code,\n  ERRNO_MAP(XX)\n#undef XX\n  MAX = 0\n} "
         "errno_t;\n",
         "t.c:3:21: error: ')' has no matching '('\n"},
        {"a body that nothing completes", "#define OPEN (\nint x;\n",
         "t.c:1:14: error: '(' is never closed\n"},
    };
    // Whole outputs are compared, notes included, so a case with "" allows no message at all from
    // any kernel or way of reading.
    for (const auto& c : cases)
        expect_read_alike(c);
}

} // namespace
