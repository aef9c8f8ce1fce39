#include <string.h>

/* Reverse a string in place: "abc" becomes "cba". */
void reverse(char s[])
{
    size_t i = 0, j = strlen(s);
    while (i + 1 < j) {
        char t = s[i];
        s[i++] = s[--j];
        s[j] = t;
    }
}
