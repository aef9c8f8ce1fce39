// Every rule of the reading and of the blame, switched off one at a time:
// each fixture is blamed right with every rule on, and with its rule off
// the first line becomes the one its case gives, so that no rule stands
// untested or without effect.
#include "nestcheck_fixture.h"

#include <vector>

namespace {

// Gathers the switches of both stages, so that one function can turn off a rule of either stage,
// or of both at once. Cases only ever write false into it. Every field a case leaves alone keeps
// its default, so the defaults must have the rules on: otherwise the first run of a case would not
// be the run with every rule, and the second would lack more than the rule under test.
struct rule_switches {
    // Handed to blamed as an argument of its own, not through blame_options. A rule that belongs
    // here has no effect if it is looked for among the layout rules, so a case has to pick the
    // half that holds its field.
    reading_rules reading;
    // Travels inside blame_options, where first_line_with puts it in place of the default rules.
    // Cases reach it as r.layout, and the compiler rejects a field name that belongs to the other
    // half.
    layout_rules layout;
};

// One row of the table below, filled by position in braces, so the order of the fields is part of
// how every case is written. Three neighbouring fields are strings: two of them swapped in a row
// would still compile and show up only as a failed comparison. A new field is best added at the
// end, or each row must change with it.
struct rule_case {
    // Only a label for the failure message: nothing looks a switch up by it, and what is really
    // turned off is decided by off alone. It need not be unique, then. define_statement_ends and
    // statement_ends each have two rows with different fixtures, and one label carries an added
    // remark, "brace_lines, braceless bodies". Renaming a field of the rules leaves the label
    // behind, so change both together.
    const char* rule;
    std::string text;
    // Compared whole, with file name, line, column and message, so a change of wording breaks it
    // as surely as a change of position. Empty means that nothing is reported. That is right for
    // erroring_branches, where two openers stand in the #if and #elif branches and one `}` serves
    // whichever is taken. The lambda_bodies row expects the form for a mismatched pair, which also
    // gives the position of the opener.
    std::string first;     // the first line written with every rule on
    std::string first_off; // and with the rule off
    // A plain function pointer, so a row can give a lambda only if it captures nothing. It takes
    // the switches by reference because its whole result is the change it makes to the caller's
    // copy. It may clear more than one field: four rows do, where a second rule would reach the
    // right answer by another way and hide the loss of the first.
    void (*off)(rule_switches&);
};

// Runs the checker once over the given bytes and keeps the first line of what it writes. Both runs
// of a row go through here, so they differ in nothing but the rules passed in. The rules are taken
// by const reference and copied into the options, which leaves the caller's switches as they were.
std::string first_line_with(const std::string& bytes, const rule_switches& rules)
{
    // Must come before the call to blamed, which is given only the name and not the bytes. Every
    // run uses the same name, so each depends on its own write having replaced the text of the run
    // before. The name is also the start of each expected line that is not empty, so changing it
    // here means changing it in all of them. C++ fixtures go under this .c name as well.
    write_file("t.c", bytes);
    // Made anew for each run, so that no setting is carried from one run to the next. Apart from
    // the rules set below, the options stay at their defaults, and the expected lines hold for
    // those defaults: a changed default may move them without any rule having changed.
    blame_options options;
    // Without this the layout half of the switches would be ignored. Rows that clear an r.layout
    // field would then give the same line in both runs and fail on their second check, while rows
    // that clear only r.reading fields would go on passing.
    options.rules = rules.layout;
    // The two halves of the switches part here: the layout rules are already in options, and the
    // reading rules go in as the last argument. The whole output comes back as one string, of
    // which the rest of this function needs just the beginning.
    const std::string out = blamed("t.c", options, rules.reading);
    // Works for every length of output. With no newline, find gives npos and substr then takes the
    // whole string; with no output at all the result is empty, which is what the rows with an
    // empty expectation compare with. Further lines are dropped on purpose of the test's scope:
    // one wrong bracket may lead to several reports, and only the first tells where the blame
    // fell.
    return out.substr(0, out.find('\n'));
}

// Driven by a table: each row is run twice, first with the default rules and then with its own
// rule off. To add a rule, add a row whose fixture has a bracket fault, or an apparent one, that
// this rule alone settles. If another rule settles it as well, the second run still gives the
// right line, and the row must turn that other rule off too or use a different fixture.
TEST_F(Nestcheck, EachRuleDecidesItsFixture)
{
    // A namespace `internal` of more lines than a short one, whose bare
    // `}` a file that labels its namespaces' closers may take for an
    // extra one, and the class that comes after it.
    const auto eigen_traits = [](const std::string& of) {
        return "namespace Eigen {\n"
               "\n"
               "namespace internal {\n"
               "template<typename T>\n"
               "struct traits<" +
               of +
               "<T> > : public traits<T>\n"
               "{\n"
               "  typedef typename T::Scalar Scalar;\n"
               "  typedef typename T::Index Index;\n"
               "  enum {\n"
               "    Flags0 = traits<T>::Flags,\n"
               "    Flags = Flags0 & ~LvalueBit\n"
               "  };\n"
               "};\n"
               "}\n"
               "\n";
    };
    const std::vector<rule_case> cases = {
        {"indentation",
         "int f(int a) {\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n"
         "\n"
         "int g(void) {\n"
         "    return 1;\n"
         "}\n",
         "t.c:2:12: error: '{' is never closed", "t.c:1:14: error: '{' is never closed",
         [](rule_switches& r) { r.layout.indentation = false; }},
        {"deep_closers",
         "int API(open_file) (\n"
         "      const char *name\n"
         "   );\n"
         "\n"
         "int API close_file) (\n"
         "      int fd\n"
         "   );\n",
         "t.c:5:19: error: ')' has no matching '('", "t.c:3:4: error: ')' has no matching '('",
         [](rule_switches& r) { r.layout.deep_closers = false; }},
        {"defines",
         "#define OPEN_CALL(x) call((x)\n"
         "int f(int a)\n"
         "{\n"
         "    return g(a));\n"
         "}\n",
         "t.c:1:26: error: '(' is never closed", "t.c:3:1: error: '{' is never closed",
         [](rule_switches& r) { r.layout.defines = false; }},
        {"shapes",
         "namespace app {\n"
         "enum class mode { none = 1 ;\n"
         "}\n",
         "t.c:2:17: error: '{' is never closed", "t.c:1:15: error: '{' is never closed",
         [](rule_switches& r) { r.layout.shapes = false; }},
        {"namespace_comments",
         "namespace outer {\n"
         "namespace inner {\n"
         "\n"
         "int f() {\n"
         "    return 1;\n"
         "}\n"
         "\n"
         "} // namespace outer\n",
         "t.c:2:17: error: '{' is never closed", "t.c:1:17: error: '{' is never closed",
         [](rule_switches& r) { r.layout.namespace_comments = false; }},
        {"qualified_runs",
         "namespace boost { namespace graph { namespace accounting {\n"
         "\n"
         "typedef double time_type;\n"
         "\n"
         "inline time_type get_time()\n"
         "{\n"
         "  return wtime();\n"
         "}\n"
         "\n"
         "inline std::string print_time(time_type t)\n"
         "{\n"
         "  std::ostringstream out;\n"
         "  out << t;\n"
         "  return out.str();\n"
         "\n"
         "} } } // end namespace boost::graph::accounting\n",
         "t.c:11:1: error: '{' is never closed", "t.c:1:58: error: '{' is never closed",
         [](rule_switches& r) { r.reading.qualified_runs = false; }},
        {"unlabelled_closers",
         "namespace tools\n"
         "{\n"
         "  class index;\n"
         "  class slice;\n"
         "  class reader;\n"
         "  class writer;\n"
         "\n"
         "  {\n"
         "    {\n"
         "    };\n"
         "  };\n"
         "  : index(new slice::indexer()) }\n"
         "\n"
         "} // namespace\n",
         "t.c:11:3: error: '}' has no matching '{'", "t.c:14:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.unlabelled_closers = false; }},
        {"closer_runs",
         "namespace tools { namespace detail {\n"
         "\n"
         "template<class T>\n"
         "void swap_values(T& x, T& y)\n"
         "{  T tmp(x); x = y; y = tmp;\n"
         "\n"
         "}}  // namespace tools { namespace detail {\n",
         "t.c:5:1: error: '{' is never closed", "t.c:1:36: error: '{' is never closed",
         [](rule_switches& r) { r.reading.closer_runs = false; }},
        {"indented_namespaces",
         "namespace boost\n"
         "{\n"
         "\n"
         "template < typename PropMap >\n"
         "inline void swap_in(PropMap m)\n"
         "{\n"
         "    put(m, 1);\n"
         "}\n"
         "\n"
         "namespace detail\n"
         "{\n"
         "    struct fixed_vector\n"
         "    {\n"
         "        int size() const { return n; }\n"
         "        bool empty() const { return n == 0; }\n"
         "        void clear() { n = 0; }\n"
         "        void pop_back() { --n; }\n"
         "        int back() const { return data[n - 1]; }\n"
         "    };\n"
         "}\n"
         "\n"
         "struct heap\n"
         "{\n"
         "    int top()\n"
         "        return data[0];\n"
         "    }\n"
         "};\n"
         "\n"
         "} // namespace boost\n",
         "t.c:26:5: error: '}' has no matching '{'",
         // A member's header in a class or struct, whose body the
         // members' own rules find lost as well.
         "t.c:20:1: error: '}' has no matching '{'",
         [](rule_switches& r) {
             r.layout.indented_namespaces = false;
             // These two belong to the reading, not to the layout, which is why off is given both
             // halves and not just one. The chain assigns from right to left, and both fields end
             // up false. Leaving either on could bring the answer back to 26:5, and the row would
             // then say nothing about indented_namespaces.
             r.reading.member_bodies = r.reading.member_statements = false;
         }},
        {"short_namespaces",
         "namespace app\n"
         "{\n"
         "  namespace chrono\n"
         "  {\n"
         "    namespace detail { using base::value; }\n"
         "\n"
         "    int f(int a)\n"
         "    {\n"
         "      if (a)\n"
         "\n"
         "          a++;\n"
         "        }\n"
         "      return a;\n"
         "    }\n"
         "  } // namespace chrono\n"
         "} // namespace app\n",
         "t.c:12:9: error: '}' has no matching '{'", "t.c:5:43: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.short_namespaces = false; }},
        {"trailing_closers",
         "{\n"
         "    {\n"
         "    };\n"
         "  };\n"
         "  : index(new slice::indexer()) }\n",
         "t.c:4:3: error: '}' has no matching '{'", "t.c:3:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.trailing_closers = false; }},
        {"nesting",
         "struct s {\n"
         "    int a;\n"
         "    int b;\n"
         "\n"
         "void f(void)\n"
         "{\n"
         "    g();\n"
         "};\n",
         "t.c:1:10: error: '{' is never closed", "t.c:6:1: error: '{' is never closed",
         [](rule_switches& r) { r.layout.nesting = false; }},
        {"flat_wrappers",
         "extern \"C\" {\n"
         "int f(int a)\n"
         "{\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n"
         "int g(void)\n"
         "{\n"
         "    return 1;\n"
         "}\n"
         "}\n",
         "t.c:4:12: error: '{' is never closed", "t.c:1:12: error: '{' is never closed",
         [](rule_switches& r) { r.layout.flat_wrappers = false; }},
        {"braceless_headers",
         "void g(int y)\n"
         "   if (y) {\n"
         "      y++;\n"
         "   }\n"
         "   y--;\n"
         "}\n",
         "t.c:6:1: error: '}' has no matching '{'", "t.c:4:4: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.braceless_headers = false; }},
        {"statement_indentation",
         "struct reader : public source {\n"
         "  reader(stream &in, mode m)\n"
         "      : source(kind::text, in, m) {\n"
         "  }\n"
         "  reader(stream &in, mode m,\n"
         "         table names)\n"
         "      : source(kind::text, in, m, names) }\n"
         "};\n",
         "t.c:7:42: error: '}' has no matching '{'", "t.c:4:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.statement_indentation = false; }},
        {"statement_labels",
         "class counter {\n"
         "public:\n"
         "  void reset() { count.clear(); \n"
         "};\n",
         "t.c:3:16: error: '{' is never closed", "t.c:1:15: error: '{' is never closed",
         [](rule_switches& r) { r.reading.statement_labels = false; }},
        {"initialiser_rows",
         "void f(void)\n"
         "{\n"
         "    int t[2] = {1, 2;\n"
         "    g(t);\n"
         "    }\n"
         "\n"
         "int h(void)\n"
         "{\n"
         "    return 0;\n"
         "}\n",
         "t.c:3:16: error: '{' is never closed", "t.c:2:1: error: '{' is never closed",
         [](rule_switches& r) { r.reading.initialiser_rows = false; }},
        {"nested_rows",
         "static const struct pair pairs[] = {\n"
         "    {\n"
         "        .a = 1,\n"
         "    },\n"
         "    {\n"
         "        .a = 2,\n"
         "    ,\n"
         "    {\n"
         "        .a = 3,\n"
         "    },\n"
         "};\n"
         "\n"
         "int f(void)\n"
         "{\n"
         "    return 0;\n"
         "}\n",
         "t.c:5:5: error: '{' is never closed", "t.c:2:5: error: '{' is never closed",
         [](rule_switches& r) { r.reading.nested_rows = false; }},
        {"for_headers",
         "int f(int n)\n"
         "{\n"
         "    for (int i = 0;\n"
         "         i < n; ++i) {\n"
         "        g(i);\n"
         "    }\n"
         "    return n;\n"
         "\n"
         "int h(void)\n"
         "{\n"
         "    return 0;\n"
         "}\n",
         "t.c:2:1: error: '{' is never closed", "t.c:4:22: error: '{' is never closed",
         [](rule_switches& r) { r.reading.for_headers = false; }},
        {"define_ends",
         "#define MASK(a, b) (      \\\n"
         "    ((a) & 1 ? 1 : 0) |   \\\n"
         "    (b) & 2 ? 2 : 0) |    \\\n"
         "    ((a) & 4 ? 4 : 0))\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return MASK(a, a);\n"
         "}\n",
         "t.c:3:20: error: ')' has no matching '('", "t.c:4:22: error: ')' has no matching '('",
         [](rule_switches& r) { r.reading.define_ends = false; }},
        {"define_statement_ends",
         "#define FLAGS(a) \\\n"
         "    (((a) & 1) |   \\\n"
         "     ((a) & 2) |   \\\n"
         "     ((a) & 4)\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return FLAGS(a);\n"
         "}\n",
         "t.c:4:6: error: '(' is never closed", "t.c:2:5: error: '(' is never closed",
         [](rule_switches& r) { r.reading.define_statement_ends = false; }},
        {"define_statement_ends",
         "#define each(i, n)      \\\n"
         "    for ((i) = 0;       \\\n"
         "         (i) < (n);     \\\n"
         "         (i) = next(i)\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return a;\n"
         "}\n",
         "t.c:4:20: error: '(' is never closed", "t.c:2:9: error: '(' is never closed",
         [](rule_switches& r) { r.reading.define_statement_ends = false; }},
        {"aggregate_words",
         "struct meta : public base {\n"
         "};\n"
         "struct reader : public source {\n"
         "      : source(kind::text, names) }\n"
         "  void emit() override;\n"
         "};\n",
         "t.c:4:35: error: '}' has no matching '{'", "t.c:6:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.aggregate_words = false; }},
        {"template_parameters",
         "  template<typename T, class A>\n"
         "    class box\n"
         "    {\n"
         "      template<class U>\n"
         "\tvoid\n"
         "\tm0(U a)\n"
         "\t{\n"
         "\t  if (a)\n"
         "\t    {\n"
         "\t      n += 0;\n"
         "\t    }\n"
         "\t  n++;\n"
         "\t}\n"
         "\n"
         "\tvoid\n"
         "\tm1(int a)\n"
         "\t  if (a)\n"
         "\t    {\n"
         "\t      n += 1;\n"
         "\t    }\n"
         "\t  n++;\n"
         "\t}\n"
         "\n"
         "      int n;\n"
         "    };\n",
         "t.c:22:2: error: '}' has no matching '{'",
         // A member's header in a class or struct, whose body the
         // members' own rules find lost as well.
         "t.c:13:2: error: '}' has no matching '{'",
         [](rule_switches& r) {
             r.reading.template_parameters = false;
             // Cleared only to keep them from answering in place of the rule under test. Each of
             // the two has a row of its own further down, where it is the one rule turned off, so
             // their own effect is still covered.
             r.reading.member_bodies = r.reading.member_statements = false;
         }},
        {"template_heads",
         "namespace n {\n"
         "    template<typename T>\n"
         "      struct first : base {\n"
         "        int f(int a) {\n"
         "          return a;\n"
         "        }\n"
         "      };\n"
         "\n"
         "    struct second : base\n"
         "        int size;\n"
         "        int f(int a) {\n"
         "          return a;\n"
         "        }\n"
         "    };\n"
         "} // namespace n\n",
         "t.c:14:5: error: '}' has no matching '{'", "t.c:7:7: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.template_heads = false; }},
        {"enum_bases",
         "namespace llvm {\n"
         "class size {\n"
         "  enum : unsigned {\n"
         "    none = 0,\n"
         "    most = 1,\n"
         "  };\n"
         "\n"
         "  int value;\n"
         "\n"
         "public:\n"
         "  int get(int a) {\n"
         "    if (a) \n"
         "      a++;\n"
         "    }\n"
         "    return a;\n"
         "  }\n"
         "\n"
         "  int put(int b) {\n"
         "    return b;\n"
         "  }\n"
         "};\n"
         "\n"
         "int first(int a) {\n"
         "  return a;\n"
         "}\n"
         "\n"
         "int second(int b) {\n"
         "  return b;\n"
         "}\n"
         "} // namespace llvm\n",
         "t.c:14:5: error: '}' has no matching '{'", "t.c:6:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.enum_bases = false; }},
        {"function_declarators",
         "class opt : public option {\n"
         "  int value;\n"
         "\n"
         "  bool take(int pos) override {\n"
         "    if (pos)\n"
         "      return true;\n"
         "    value = pos;\n"
         "    return false;\n"
         "  }\n"
         "\n"
         "  enum expected expected_default() const override {\n"
         "    return parser.expected_default();\n"
         "  }\n"
         "\n"
         "  void print(int global) const override {\n"
         "    if (global) \n"
         "      print_value(value);\n"
         "    }\n"
         "  }\n"
         "\n"
         "  void reset() override {\n"
         "    value = 0;\n"
         "  }\n"
         "};\n",
         "t.c:18:5: error: '}' has no matching '{'", "t.c:13:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.function_declarators = false; }},
        {"compact_blocks",
         "class deque {\n"
         "public:\n"
         "  deque(const deque& x)\n"
         "  { copy(x.begin(), x.end(),\n"
         "         start); }\n"
         "\n"
         "  void clear()\n"
         "  {\n"
         "    if (size)\n"
         "      \n"
         "        erase();\n"
         "      }\n"
         "    size = 0;\n"
         "  }\n"
         "\n"
         "  void swap(deque& x)\n"
         "  {\n"
         "    x.clear();\n"
         "  }\n"
         "\n"
         "  int size;\n"
         "};\n",
         "t.c:12:7: error: '}' has no matching '{'", "t.c:5:18: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.compact_blocks = false; }},
        {"designators",
         "static int rng_remove(struct device *dev)\n"
         "{\n"
         "\tdisable(dev);\n"
         "\treturn 0;\n"
         "}\n"
         "\n"
         "static struct platform_driver rng_driver = \n"
         "\t.driver = {\n"
         "\t\t.name = \"rng\",\n"
         "\t\t.table = rng_table,\n"
         "\t},\n"
         "\t.remove = rng_remove,\n"
         "};\n",
         "t.c:13:1: error: '}' has no matching '{'", "t.c:11:2: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.designators = false; }},
        {"conditional_closers",
         "#ifdef __cplusplus\n"
         "extern \"C\" {\n"
         "#endif\n"
         "\n"
         "static inline int index_check(struct object *obj)\n"
         "{\n"
         "    struct methods *m = type_of(obj)->methods;\n"
         "    return m != NULL && m->index != NULL;\n"
         "\n"
         "\n"
         "int power(struct object *lhs, struct object *rhs);\n"
         "\n"
         "#ifdef __cplusplus\n"
         "}\n"
         "#endif\n",
         "t.c:6:1: error: '{' is never closed", "t.c:2:12: error: '{' is never closed",
         [](rule_switches& r) { r.layout.conditional_closers = false; }},
        {"closer_followers",
         "namespace app {\n"
         "enum class mode { none = 1 ;\n"
         "}\n",
         "t.c:2:17: error: '{' is never closed", "t.c:1:15: error: '{' is never closed",
         [](rule_switches& r) { r.reading.closer_followers = false; }},
        {"namespace_heads",
         "namespace tools\n"
         "\n"
         "int count(int a)\n"
         "{\n"
         "    int n = 0;\n"
         "    while (a > 0) {\n"
         "        a /= 2;\n"
         "        n++;\n"
         "    }\n"
         "    // the bits of a,\n"
         "    // its highest set\n"
         "    return n;\n"
         "}\n"
         "\n"
         "} // namespace tools\n",
         "t.c:15:1: error: '}' has no matching '{'",
         // The function's indented body, closed at its head's indentation,
         // tells it too, were its brace taken for the namespace's.
         "t.c:13:1: error: '}' has no matching '{'",
         [](rule_switches& r) {
             r.reading.namespace_heads = false;
             // A layout rule cleared beside a reading rule, so this row too needs both halves. It
             // is not the subject here: it has its own row above, and if it alone were turned off
             // here nothing would be learnt about namespace_heads.
             r.layout.indented_namespaces = false;
         }},
        {"directives_between",
         "struct worker\n"
         "{\n"
         "  explicit worker(const executor& ex) noexcept\n"
         "#if !defined(NO_TYPEID)\n"
         "    : executor_(\n"
         "        ex.target_type() == typeid(io_executor)\n"
         "          ? executor() : ex)\n"
         "#endif\n"
         "  {\n"
         "    if (executor_)\n"
         "      executor_.start();\n"
         "  }\n"
         "\n"
         "  worker(const executor& ex, const executor& other) noexcept\n"
         "    : executor_(ex != other ? ex : executor())\n"
         "\n"
         "    if (executor_)\n"
         "      executor_.start();\n"
         "  }\n"
         "\n"
         "  executor executor_;\n"
         "};\n",
         "t.c:19:3: error: '}' has no matching '{'",
         // A member's header in a class or struct, whose body the
         // members' own rules find lost as well.
         "t.c:12:3: error: '}' has no matching '{'",
         [](rule_switches& r) {
             r.reading.directives_between = false;
             // Here as well the faulty body is that of a member, the second constructor, so the
             // rules for members have to be silent before the loss of directives_between can be
             // seen in the output.
             r.reading.member_bodies = r.reading.member_statements = false;
         }},
        {"lost_bodies",
         "namespace view {\n"
         "\n"
         "class function_id {\n"
         "public:\n"
         "  explicit function_id(int index) : index(index) {}\n"
         "\n"
         "  int get() const { return index; }\n"
         "\n"
         "private:\n"
         "  int index;\n"
         "};\n"
         "\n"
         "inline bool operator==(const function_id &a, const function_id &b) \n"
         "  return a.get() == b.get();\n"
         "}\n"
         "\n"
         "inline bool operator<(const function_id &a, const function_id &b) {\n"
         "  return a.get() < b.get();\n"
         "}\n"
         "}\n",
         "t.c:15:1: error: '}' has no matching '{'", "t.c:20:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.lost_bodies = false; }},
        {"bare_namespace_labels",
         "namespace boost {\n"
         "namespace beast {\n"
         "namespace test {\n"
         "\n"
         "error_code make_error_code(error e) noexcept;\n"
         "\n"
         "} // test\n"
         "} // boost\n",
         "t.c:2:17: error: '{' is never closed", "t.c:1:17: error: '{' is never closed",
         [](rule_switches& r) { r.reading.bare_namespace_labels = false; }},
        // Where the blame weighs a switch whose case labels stand at its
        // own indentation, their blocks stand no deeper than it, rightly.
        {"case_blocks",
         "namespace tools {\n"
         "namespace object {\n"
         "      if (sec.type == ATTRIBUTES ||\n"
         "          sec.type == RISCV_ATTRIBUTES) {\n"
         "      }\n"
         "    switch (sec.type) {\n"
         "    case SYMTAB_SHNDX: {\n"
         "    }\n"
         "    }\n"
         "  if (symtab_shndx) {\n"
         "file<T>::section_of(ref symbol) const {\n"
         "}\n"
         "uint64_t file<T>::section_index(ref sec) const {\n"
         "  handle_all(std::move(sections.error()),\n"
         "             [](const error_info &) {\n"
         "             });\n"
         "}\n"
         "file<T>::section_contents(ref sec) const {\n"
         "}\n"
         "file<T>::dynamic_relocations() const {\n"
         "}\n"
         "  switch (header().ident[CLASS]) {\n"
         "}\n"
         "file<T>::dynamic_symbols() const {\n"
         "}\n"
         "} // end namespace object\n"
         "} // end namespace tools\n",
         "t.c:10:21: error: '{' is never closed", "t.c:6:23: error: '{' is never closed",
         [](rule_switches& r) { r.layout.case_blocks = false; }},
        {"outdented_openers",
         "int defer(const executor& ex,\n"
         "    token_type token\n"
         "      DEFAULT_TOKEN(executor,\n"
         "    int flags)\n"
         "{\n"
         "  return post(ex, token, flags);\n"
         "}\n",
         "t.c:3:20: error: '(' is never closed", "t.c:1:10: error: '(' is never closed",
         [](rule_switches& r) { r.layout.outdented_openers = false; }},
        {"continued_arguments",
         "int send(struct op *o)\n"
         "{\n"
         "    int result = sendto1(o->socket,\n"
         "        first(o->buffers).data(),\n"
         "        first(o->buffers).size), o->flags,\n"
         "        o->address, o->bytes) ? done : not_done;\n"
         "    return result;\n"
         "}\n",
         "t.c:5:31: error: ')' has no matching '('", "t.c:6:29: error: ')' has no matching '('",
         [](rule_switches& r) { r.reading.continued_arguments = false; }},
        {"inner_closers",
         "void defer(executor ex, handler h)\n"
         "{\n"
         "    execute(\n"
         "        prefer(\n"
         "          require(ex, blocking_never),\n"
         "          relationship_continuation,\n"
         "          allocator(alloc),\n"
         "        move_cast(handler)(h));\n"
         "}\n",
         "t.c:7:20: error: '(' is never closed", "t.c:4:15: error: '(' is never closed",
         [](rule_switches& r) { r.layout.inner_closers = false; }},
        {"skipped_groups",
         "extern \"C\" {\n"
         "#if 0\n"
         "}\n"
         "#endif\n"
         "int f(int a) {\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n"
         "}\n",
         "t.c:6:12: error: '{' is never closed", "",
         [](rule_switches& r) { r.reading.skipped_groups = false; }},
        {"erroring_branches",
         "void f(int x)\n"
         "{\n"
         "#if A\n"
         "    if (x == 1) {\n"
         "#elif B\n"
         "    if (x == 2) {\n"
         "#endif\n"
         "        g();\n"
         "    }\n"
         "}\n",
         "", "t.c:4:17: error: '{' is never closed",
         [](rule_switches& r) { r.reading.erroring_branches = false; }},
        {"macro_families",
         "#define HEAD(n) { n, {\n"
         "#define ENTRY_A(n) HEAD(n) 1 } },\n"
         "#define ENTRY_B(n) HEAD(n) 2 } },\n"
         "int f(int a) {\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n",
         "t.c:5:12: error: '{' is never closed", "t.c:2:30: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.macro_families = false; }},
        {"aligned_arguments",
         "void add(test_info* t)\n"
         "{\n"
         "    GetTestSuite(t->suite_name(), t->type_param(,\n"
         "                 set_up, tear_down)\n"
         "        ->AddTestInfo(t);\n"
         "}\n",
         "t.c:3:48: error: '(' is never closed", "t.c:5:22: error: '(' is never closed",
         [](rule_switches& r) { r.reading.aligned_arguments = false; }},
        {"tabs_of_eight",
         "int\n"
         "make_dir(const char *path, int mode)\n"
         "{\n"
         "    struct stat buf;\n"
         "\n"
         "    if (mkdir(path, mode) == 0) {\n"
         "\tif (chmod(path, mode)) {\n"
         "\t    report(\"cannot set mode of %s\", path);\n"
         "\t    return -1;\n"
         "\t}\n"
         "\treturn 0;\n"
         "    } else\n"
         "\tif (S_ISDIR(buf.st_mode)) {\n"
         "\t    int status = 0;\n"
         "\t    if (buf.st_uid != 0)\n"
         "\t\tstatus = 1;\n"
         "\t    return status;\n"
         "\t}\n"
         "\treturn -1;\n"
         "    }\n"
         "\n"
         "    /* In all other cases, fail */\n"
         "    return -1;\n"
         "}\n",
         "t.c:20:5: error: '}' has no matching '{'", "t.c:18:2: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.tabs_of_eight = false; }},
        {"second_statements",
         "bool on_frame(int op, buffer& b)\n"
         "{\n"
         "    suffix cb{\n"
         "        b.data()};\n"
         "    switch (op)\n"
         "    {\n"
         "    case 1:\n"
         "        if (! rd_cont)\n"
         "            ec = error::bad_continuation;\n"
         "            return false;\n"
         "        }\n"
         "        break;\n"
         "    }\n"
         "    return true;\n"
         "}\n",
         "t.c:11:9: error: '}' has no matching '{'", "t.c:4:17: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.second_statements = false; }},
        {"inline_bodies",
         eigen_traits("wrapper") + "template<typename T>\n"
                                   "class wrapper : public base<wrapper<T> >\n"
                                   "{\n"
                                   "  public:\n"
                                   "    inline Index rows() const { return m_expression.rows(); }\n"
                                   "    inline Index cols() const  return m_expression.cols(); }\n"
                                   "    inline Index size() const { return m_expression.size(); }\n"
                                   "\n"
                                   "  protected:\n"
                                   "    T m_expression;\n"
                                   "};\n"
                                   "\n"
                                   "} // end namespace Eigen\n",
         "t.c:21:60: error: '}' has no matching '{'", "t.c:14:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.inline_bodies = false; }},
        {"member_bodies",
         eigen_traits("Diagonal") + "template<typename MatrixType> class Diagonal\n"
                                    "   : public base<Diagonal<MatrixType> >\n"
                                    "{\n"
                                    "  public:\n"
                                    "    inline Index rows() const\n"
                                    "    {\n"
                                    "      return m_matrix.rows();\n"
                                    "    }\n"
                                    "\n"
                                    "    inline Index coeff(Index idx) const\n"
                                    "      return m_matrix.coeff(idx);\n"
                                    "    }\n"
                                    "\n"
                                    "    inline Index cols() const\n"
                                    "    {\n"
                                    "      return m_matrix.cols();\n"
                                    "    }\n"
                                    "\n"
                                    "  protected:\n"
                                    "    MatrixType m_matrix;\n"
                                    "};\n"
                                    "\n"
                                    "} // end namespace Eigen\n",
         "t.c:27:5: error: '}' has no matching '{'", "t.c:14:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.member_bodies = false; }},
        {"class_heads",
         eigen_traits("Solve") + "template<typename Decomposition, typename RhsType>\n"
                                 "class SolveImpl\n"
                                 "  : public MatrixBase<Solve<Decomposition,RhsType> >\n"
                                 "\n"
                                 "  typedef Solve<Decomposition,RhsType> Derived;\n"
                                 "\n"
                                 "public:\n"
                                 "  Scalar coeff(Index row, Index col) const;\n"
                                 "};\n"
                                 "\n"
                                 "} // end namespace Eigen\n",
         "t.c:24:1: error: '}' has no matching '{'", "t.c:14:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.class_heads = false; }},
        {"member_statements",
         eigen_traits("Matrix") + "template<typename T>\n"
                                  "class Matrix : public PlainObjectBase<Matrix<T> >\n"
                                  "{\n"
                                  "  public:\n"
                                  "    Matrix()\n"
                                  "    {\n"
                                  "      Base::_check_template_params();\n"
                                  "    }\n"
                                  "\n"
                                  "    explicit Matrix(const T& x)\n"
                                  "      Base::_check_template_params();\n"
                                  "      Base::template _init1<T>(x);\n"
                                  "    }\n"
                                  "\n"
                                  "    Index rows() const { return m_rows; }\n"
                                  "};\n"
                                  "\n"
                                  "} // end namespace Eigen\n",
         "t.c:28:5: error: '}' has no matching '{'", "t.c:14:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.member_statements = false; }},
        {"brace_lines",
         "static int\n"
         "open_both (const char *first, const char *second)\n"
         "{\n"
         "  int tries;\n"
         "  void *a, *b;\n"
         "\n"
         "  for (tries = 0; tries < 3; tries++)\n"
         "    {\n"
         "      a = load_module (first, MODE_NOW);\n"
         "      if (a == NULL)\n"
         "\n"
         "\t  report (\"cannot load %s\", first);\n"
         "\t  return -1;\n"
         "\t}\n"
         "      b = load_module (second, MODE_NOW);\n"
         "      if (b == NULL)\n"
         "\t{\n"
         "\t  report (\"cannot load %s\", second);\n"
         "\t  return -1;\n"
         "\t}\n"
         "      if (unload_module (a) != 0)\n"
         "\t{\n"
         "\t  report (\"cannot unload %s\", first);\n"
         "\t  return -1;\n"
         "\t}\n"
         "      if (unload_module (b) != 0)\n"
         "\t{\n"
         "\t  report (\"cannot unload %s\", second);\n"
         "\t  return -1;\n"
         "\t}\n"
         "    }\n"
         "  return 0;\n"
         "}\n",
         "t.c:14:2: error: '}' has no matching '{'", "t.c:31:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.brace_lines = false; }},
        {"brace_lines, braceless bodies",
         "int\n"
         "main (void)\n"
         "{\n"
         "  char c[2];\n"
         "  float f;\n"
         "\n"
         "  for (int i = 0; i < 2; i++)\n"
         "    {\n"
         "      if (freopen (name, \"r\", stdin) == NULL)\n"
         "\tFAIL ();\n"
         "      else if (scanf (\"%f\", &f) != 1)\n"
         "\tFAIL ();\n"
         "\n"
         "      if (freopen (name, \"r\", stdin) == NULL)\n"
         "\tFAIL ();\n"
         "      else\n"
         "\n"
         "\t  if (scanf (\"%f%2c\", &f, c) != 2)\n"
         "\t    FAIL ();\n"
         "\t  else if (f != 1.25)\n"
         "\t    FAIL ();\n"
         "\t}\n"
         "\n"
         "      fclose (fp);\n"
         "    }\n"
         "\n"
         "  return 0;\n"
         "}\n",
         "t.c:22:2: error: '}' has no matching '{'", "t.c:25:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.brace_lines = false; }},
        {"lambda_bodies",
         "void list(const block& b)\n"
         "{\n"
         "    auto apply = [&](std::uint64_t part) {\n"
         "        depth += count(part);\n"
         "    };\n"
         "    for (std::uint64_t nl = b.newline; nl != 0; nl &= nl - 1) {\n"
         "        if (any) {\n"
         "            const std::uint64_t through = (std::uint64_t2} << bit) - 1;\n"
         "            apply(through);\n"
         "        }\n"
         "    }\n"
         "}\n",
         "t.c:8:58: error: '}' closes the '(' opened at 8:43", "t.c:3:42: error: '{' is never closed",
         [](rule_switches& r) { r.reading.lambda_bodies = false; }},
        {"lost_handlers",
         "void run(void) {\n"
         "  try {\n"
         "    step();\n"
         "  } catch (const std::runtime_error& e) {\n"
         "    if (expected(e)) return;\n"
         "    report(e);\n"
         "  } catch (...)\n"
         "    fail(\"the wrong type of exception\");\n"
         "  }\n"
         "  fail(\"nothing thrown\");\n"
         "}\n",
         "t.c:9:3: error: '}' has no matching '{'", "t.c:4:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.lost_handlers = false; }},
        {"lost_namespaces",
         "namespace tools {\n"
         "namespace detail\n"
         "class table;\n"
         "}\n"
         "class reader {\n"
         "public:\n"
         "    int read();\n"
         "};\n"
         "}\n",
         "t.c:4:1: error: '}' has no matching '{'", "t.c:9:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.lost_namespaces = false; }},
        {"statement_ends",
         "void f(int a)\n"
         "{\n"
         "    report(\"%d %p\\n\",\n"
         "           a, (void *)p,\n"
         "           (void *p, a,\n"
         "            b);\n"
         "    report(\"%d\\n\", a);\n"
         "}\n",
         "t.c:5:12: error: '(' is never closed", "t.c:3:11: error: '(' is never closed",
         [](rule_switches& r) { r.layout.statement_ends = false; }},
        {"statement_ends",
         "int f(int a)\n"
         "{\n"
         "    return g(a,\n"
         "             h(a,\n"
         "               a);\n"
         "}\n",
         "t.c:4:15: error: '(' is never closed", "t.c:3:13: error: '(' is never closed",
         [](rule_switches& r) { r.layout.statement_ends = false; }},
        {"early_closers",
         "int f(int *e, int n)\n"
         "{\n"
         "    return hash(int *)e,\n"
         "                n * 2,\n"
         "                SEED);\n"
         "}\n",
         "t.c:3:22: error: ')' has no matching '('", "t.c:5:21: error: ')' has no matching '('",
         [](rule_switches& r) { r.layout.early_closers = false; }},
    };
    // The rows do not depend on their order, since each run writes its own text and gets its own
    // switches. Both checks are EXPECT, not ASSERT, so a failing row does not stop the loop, and
    // one run of the test lists every row that a change has upset.
    for (const rule_case& c : cases) {
        // The empty braces make a temporary set of switches with every default, which lives until
        // the call is done. This check guards the fixture itself: if it fails, the full set of
        // rules no longer places the blame rightly, and the result of the second check says little
        // about the single rule.
        EXPECT_EQ(first_line_with(c.text, {}), c.first) << c.rule;
        // Declared inside the loop so that every row starts from the defaults again. Kept outside,
        // it would gather the cleared fields: the deep_closers row would run with indentation off
        // too, and the last rows with nearly every rule off.
        rule_switches without;
        // Has to run before the second call of first_line_with, which only reads the switches.
        // After it, `without` differs from the defaults in just the fields that this row clears.
        c.off(without);
        // Shows that the rule matters, since the blame must move to the stated line and not merely
        // change. A failure here with the first check passing often means that another rule now
        // covers the same fixture. The added " off" tells the two checks of a row apart in the
        // log; where two rows share a label, the expected line shown tells which one it is.
        EXPECT_EQ(first_line_with(c.text, without), c.first_off) << c.rule << " off";
    }
}

} // namespace
