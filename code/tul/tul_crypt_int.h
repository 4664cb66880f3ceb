// The encryption module's pieces shared between its sources, its tests and benchmarks
// (hidden, not installed).
#ifndef TUL_CRYPT_INT_H
#define TUL_CRYPT_INT_H

#include <stddef.h>
#include <stdint.h>

// A Blowfish state: the P-array and the four S-boxes.
struct tul_bf_state {
    uint32_t p[18];
    uint32_t s[4][256];
};

// Keys state from the starting tables init with len key bytes (1 to 56).
void tul_bf_set_key(tul_bf_state *state, const tul_bf_state *init, const unsigned char *key, int len);
// Enciphers / deciphers len bytes (a multiple of 8) from in to out (they may be the same
// place), 8 bytes at a time, the halves read most significant byte first.
void tul_bf_encrypt(const tul_bf_state *state, const unsigned char *in, unsigned char *out, size_t len);
void tul_bf_decrypt(const tul_bf_state *state, const unsigned char *in, unsigned char *out, size_t len);

// One parameter set of the installation's table.
struct tul_crypt_param_set {
    tul_bf_state header_state;
    tul_bf_state block_header_state;
    tul_bf_state data_state;
    unsigned char header_key[56];
    int header_key_len;
    unsigned char block_header_key[56];
    int block_header_key_len;
    int block_factor;
    int filler_modulus;
    int size_allowance;
};

constexpr int tul_crypt_num_sets = 8;

// The table, loaded on first use (and again after a failed attempt).  0, or 801001 with
// an ERROR entry naming the file.  *sets is valid for the process once loaded.
int tul_crypt_params(const tul_crypt_param_set **sets, const unsigned char **des_key);
// Loads the table from path, replacing the one in use (tests switch tables with it).
int tul_crypt_params_load(const char *path);

// Random bytes from the system's generator.  0 or 801001.
int tul_crypt_random(void *buf, size_t n);

// Whether the buffer's first four characters read as a method word naming a set below 8
// (the buffer holds at least 4 bytes).
bool tul_crypt_counts_as_encrypted(const void *buffer, int length);

#endif
