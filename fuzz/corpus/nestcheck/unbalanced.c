/* Count the words of standard input. { This brace is in a comment. */
#include <stdio.h>

int main(void)
{
    int c, words = 0, in_word = 0;

    while ((c = getchar()) != EOF) {
        if (c == ' ' || c == '\n' || c == '\t') {
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            words++;
        /* the closing brace of this branch was forgotten */
    }
    printf("%d words (\"{\" and ')' in strings do not count)\n", words);
    return 0;
}
