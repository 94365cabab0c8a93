/* Uses the installed C library: sizes and initialises an instance. */
#include <stdio.h>
#include <stdlib.h>

#include "src_zel.h"

/* The query fills in the block count and sizes, the caller supplies that memory, and init then
   takes the same table with the same arguments. */
int main(void)
{
    src_mem_table table = {0};
    unsigned char *memory[SRC_MAX_BLOCKS];
    int32_t rc;
    int i;
    table.frame_len = SRC_BLOCK_LEN;
    rc = src_query_zel_mem(&table, 44100, 48000, 2, 16, 16, 0, 0);
    if (rc != SRC_OK) return 1;
    for (i = 0; i < table.num_blocks; ++i) {
        memory[i] = malloc((size_t)table.blocks[i].size);
        if (memory[i] == NULL) return 1;
        table.blocks[i].base = memory[i];
    }
    rc = src_zel_init(&table, 44100, 48000, 2, 16, 16, 0, 0);
    printf("consumer_c: %s, %d blocks, init %d, out_buf_size %d\n", src_zel_versionInfo(), (int)table.num_blocks,
           (int)rc, (int)table.out_buf_size);
    /* The caller owns the blocks, so they are freed whether or not init succeeded. */
    for (i = 0; i < table.num_blocks; ++i) free(memory[i]);
    /* Any output buffer size other than 1068 bytes fails the run, even after a successful init. */
    return rc == SRC_OK && table.out_buf_size == 1068 ? 0 : 1;
}
