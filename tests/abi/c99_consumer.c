/* A C99 caller of the shared library: query, provide the blocks, initialise, convert. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "src_zel.h"

/* Walks the library's call sequence from plain C: query the block sizes, hand over malloc'ed
   blocks, initialise, then convert one block of 16-bit stereo from 44100 Hz to 48000 Hz. The table
   carries the state from call to call, so the order matters. A failed check ends the program with
   status 1. */
static int fail(const char *what, int32_t rc)
{
    fprintf(stderr, "c99_consumer: %s returned %d\n", what, (int)rc);
    return 1;
}

int main(void)
{
    src_mem_table table;
    void *memory[SRC_MAX_BLOCKS];
    int16_t input[SRC_BLOCK_LEN * 2];
    unsigned char *output;
    int32_t rc;
    int i;

    memset(&table, 0, sizeof table);
    table.frame_len = SRC_BLOCK_LEN;
    rc = src_query_zel_mem(&table, 44100, 48000, 2, 16, 16, 0, 0);
    if (rc != SRC_OK) return fail("src_query_zel_mem", rc);
    /* The query has filled in the block count and sizes; each base must be set before
       src_zel_init. */
    for (i = 0; i < table.num_blocks; ++i) {
        memory[i] = malloc((size_t)table.blocks[i].size);
        if (memory[i] == NULL) return 1;
        table.blocks[i].base = memory[i];
    }
    rc = src_zel_init(&table, 44100, 48000, 2, 16, 16, 0, 0);
    if (rc != SRC_OK) return fail("src_zel_init", rc);
    /* On a size mismatch, fail prints the size found as the returned value. */
    if (table.out_buf_size != 1068) return fail("out_buf_size", table.out_buf_size);

    output = malloc((size_t)table.out_buf_size);
    for (i = 0; i < SRC_BLOCK_LEN * 2; ++i) input[i] = (int16_t)(i * 64);
    rc = src_zel_process(&table, input, output);
    if (rc != SRC_OK) return fail("src_zel_process", rc);
    if (table.out_bytes != 556) return fail("out_bytes", table.out_bytes);

    if (strcmp(src_zel_versionInfo(), "SRC_ZEL_ARM11_01.00.00  build on Mar 31 2009 15:57:37") != 0)
        return fail("src_zel_versionInfo", -1);
    for (i = 0; i < table.num_blocks; ++i) free(memory[i]);
    free(output);
    printf("c99_consumer: ok\n");
    return 0;
}
