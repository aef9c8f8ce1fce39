/*
 * Cuts the lower-case word that names a directive out of its text, and sorts names by what they do
 * to #if groups.
 */
#include "group_frames.h"

directive_kind kind_of_directive(std::string_view name)
{
    if (name == "if" || name == "ifdef" || name == "ifndef")
        return directive_kind::opens;
    if (name == "elif" || name == "else" || name == "elifdef" || name == "elifndef")
        return directive_kind::turns;
    // A name cut short, as `endi`, gives `other`, never `unknown`: only directive_word's `end` can
    // tell.
    return name == "endif" ? directive_kind::closes : directive_kind::other;
}

std::string_view directive_word(std::string_view text, std::size_t& end)
{
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r'))
        ++p;
    std::size_t q = p;
    while (q < text.size() && text[q] >= 'a' && text[q] <= 'z')
        ++q;
    end = q;
    return text.substr(p, q - p);
}
