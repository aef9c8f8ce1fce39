#!/usr/bin/env python3
"""Write one of bench/growth's C texts of size n to standard output.

Usage: growth_shapes.py SHAPE N

N counts brackets, roughly: rows, lines or brackets, whichever the shape is
made of; functions-then-fault is scaled to about N brackets. Every shape looks like C a person could have written, and none of
them pairs, so nestcheck has to weigh its readings rather than take the plain
stack's answer. Run without arguments for the list of shapes.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "unbalanced.c")


def guarded_table(n, out):
    # Each row has lost its '}', so every '{' is an opener with no partner
    # and the guard's #if group holds all of them.
    out.write("#ifndef T_H\n#define T_H\n\n")
    out.write("struct row { int a, b; const char *s; };\n\n")
    out.write("static const struct row rows[] = {\n")
    for _ in range(n):
        out.write('    { 1, 2, "x" ,\n')
    out.write("};\n\n#endif\n")


def if_group_openers(n, out):
    out.write("#if X\n")
    for i in range(n):
        out.write("    " * (i % 8) + "{\n")
    out.write("#endif\n")


def parens_then_squares(n, out):
    # Every ']' meets a '(' it cannot close.
    per_line = 50
    for ch in "(]":
        left = n
        while left > 0:
            k = min(per_line, left)
            out.write("    " + ch * k + "\n")
            left -= k


def table_rows_paren(n, out):
    out.write("int t[][3] = {\n")
    for _ in range(n):
        out.write("    { 1, 2, 3 ),\n")
    out.write("};\n")


FUNCTION = (
    "int f{k}(int a) {{\n"
    "    if (a) {{\n"
    "        a++;\n"
    "        }}\n"
    "    return a;\n"
    "    }}\n"
)
FUNCTION_BRACKETS = 8
FUNCTION_LINES = 6


def functions(count, out):
    # Closing braces indented with the body (Whitesmiths-like), all paired,
    # then a file with one '}' missing: the fault is at the example's line 11,
    # after count * FUNCTION_LINES lines.
    for k in range(count):
        out.write(FUNCTION.format(k=k))
    with open(EXAMPLE) as f:
        out.write(f.read())


def functions_then_fault(n, out):
    functions(max(1, n // FUNCTION_BRACKETS), out)


def deep_unclosed(n, out):
    out.write("void f(void)\n")
    for i in range(n):
        out.write("    " * (i % 40) + "{\n")


def many_faults(n, out):
    # Lines alternate between a ')' too many and a '(' never closed. Begun
    # the other way round, each '(' would take the next line's extra ')' and
    # the file would pair.
    out.write("void h(int a, int b)\n{\n")
    for i in range(n):
        out.write("    g(b));\n" if i % 2 == 0 else "    f(a;\n")
    out.write("}\n")


SHAPES = {
    "guarded-table": guarded_table,
    "if-group-openers": if_group_openers,
    "parens-then-squares": parens_then_squares,
    "table-rows-paren": table_rows_paren,
    "functions-then-fault": functions_then_fault,
    "functions": functions,  # N is the number of functions here
    "deep-unclosed": deep_unclosed,
    "many-faults": many_faults,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES or not sys.argv[2].isdigit():
        sys.stderr.write("usage: growth_shapes.py SHAPE N\nshapes: %s\n"
                         % " ".join(SHAPES))
        return 2
    out = sys.stdout
    SHAPES[sys.argv[1]](int(sys.argv[2]), out)
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
