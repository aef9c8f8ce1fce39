/*
 * Walks the brackets once with a stack of indices into text.brackets, so that a closer needs
 * comparing with the top entry alone.
 */
#include "plain_stack.h"

std::size_t plain_stack_fault(const bracket_text& text, std::vector<std::uint32_t>* partner)
{
    std::vector<std::uint32_t> open;
    if (partner != nullptr)
        partner->assign(text.brackets.size(), 0);
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (b.opening) {
            open.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        // The empty test stands first, because back() on an empty vector is undefined.
        if (open.empty() || text.brackets[open.back()].kind != b.kind)
            return i;
        if (partner != nullptr) {
            (*partner)[i] = open.back();
            (*partner)[open.back()] = static_cast<std::uint32_t>(i);
        }
        open.pop_back();
    }
    return open.empty() ? all_pair : open.back();
}
