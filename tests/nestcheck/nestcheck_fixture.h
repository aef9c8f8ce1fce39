// What nestcheck's unit tests share: a text checked as the file t.c, the
// tables of cases they write, and a file read and blamed step by step, as
// the handler does it, where a test changes one step.
#pragma once

#include "alternatives.h"
#include "diagnose.h"
#include "test_util.h"

#include <string>

class Nestcheck : public scratch_dir_test {
  protected:
    // Everything nestcheck writes for `bytes` as the file t.c.
    static std::string diagnose(const std::string& bytes)
    {
        write_file("t.c", bytes);
        return handle_file(diagnose_file, {"t.c"}).out;
    }
    // Its first line: the diagnostic that must name the bracket at fault.
    static std::string first_line(const std::string& bytes)
    {
        const std::string out = diagnose(bytes);
        return out.substr(0, out.find('\n'));
    }
};

struct fault_case {
    const char* what;
    std::string text;
    std::string first; // the first line written
};

// A text and all that nestcheck writes for it.
struct output_case {
    const char* what;
    std::string text;
    std::string out;
};

// The file `name` read as the handler reads it: its brackets with `rules`,
// then the #if groups' alternatives taken out.
inline bracket_text read_as_compiled(const std::string& name, const reading_rules& rules = {})
{
    bracket_text text;
    text_input in;
    EXPECT_TRUE(open_text(in, name.c_str())) << name;
    collect_brackets(in, text, rules);
    pair_as_compiled(text, read_for_groups(in));
    return text;
}

// What nestcheck writes for the faults found in the file `name` with
// `options`, the file read as the handler reads it with `rules`.
inline std::string blamed(const std::string& name, const blame_options& options = {},
                          const reading_rules& rules = {})
{
    bracket_text text = read_as_compiled(name, rules);
    diagnosis d;
    find_faults(text, d, options);
    return capture_output([&] { write_faults(standard_output, name, text, d); });
}
