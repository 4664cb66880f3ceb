// Platform layer: the error sound's player.
#ifndef PLAT_SOUND_H
#define PLAT_SOUND_H

// Plays a sound file synchronously with a configured player command (where the
// Windows design plays the file itself): player is a command text split by the
// rules of plat_split_command_line, the file is added as its last word, and the words
// are started directly (no shell), so neither text can change what runs beyond the
// configured program.  Returns when the player has ended.  A null or empty player
// plays nothing.  Returns 0, the player's non-zero exit code, or -1 when it could
// not be started.
int plat_play_sound(const char *player, const char *file);

#endif
