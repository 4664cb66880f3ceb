/*
 * Plays a sound by splitting the player command into words, appending the file name, spawning the
 * result and blocking until that process ends.
 */
#include "plat_sound.h"
#include "plat_proc.h"

#include <stdlib.h>
#include <string.h>

int plat_play_sound(const char *player, const char *file)
{
    if (player == nullptr || player[0] == '\0' || file == nullptr)
        return 0;
    size_t size = strlen(player) + 1;
    char *buf = (char *)malloc(size);
    if (buf == nullptr)
        return -1;
    constexpr int max_words = 64;
    char *words[max_words + 1];
    int n = plat_split_command_line(player, buf, size, words, max_words);
    // Stays -1 when the split yields no words, or when the spawn or the wait fails.
    int rc = -1;
    if (n > 0) {
        words[n] = const_cast<char *>(file);
        words[n + 1] = nullptr;
        int pid = 0, code = 0;
        if (plat_spawn(words, nullptr, &pid) == 0 && plat_wait(pid, &code) == 0)
            rc = code;
    }
    free(buf);
    return rc;
}
