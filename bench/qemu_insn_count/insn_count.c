/*
 * A QEMU TCG plugin that counts executed guest instructions.
 *
 *   qemu-arm -cpu arm1176 -plugin ./libinsn_count.so[,range=LO:HI]...[,mark=ADDR] -d plugin PROGRAM
 *
 * At exit it prints "insn_count total N" (every executed instruction) and, when ranges
 * were given, "insn_count in_range M" (instructions whose address lies in any
 * half-open range [LO, HI), hexadecimal with or without 0x). Counting is done per
 * With mark=ADDR (hexadecimal) it also prints "insn_count marks K max_between M": how
 * often the instruction at ADDR ran and the most instructions counted from one of its runs
 * to the next (a program that marks the end of each call gets its worst call). A block's
 * count is added when the block starts, so the figures include the marking block itself,
 * the same few instructions for every interval.
 *
 * Counting is done per
 * translated block with an inline add, so it costs no helper call: a block adds its
 * number of (in-range) instructions each time it runs. An instruction whose condition
 * fails counts as executed, as it issues on the core. A block left early by a fault
 * would be over-counted; the measured programs do not fault.
 *
 * Only the few API entries it uses are declared here, as QEMU 7.2 defines them (plugin
 * API version 1). User-mode emulation of a single-threaded guest has one vCPU, so a
 * plain counter suffices.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PLUGIN_EXPORT __attribute__((visibility("default")))

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;

typedef struct qemu_info_t {
    const char *target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;

enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op,
                                              void *ptr, uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
void qemu_plugin_outs(const char *string);

PLUGIN_EXPORT int qemu_plugin_version = 1;

#define MAX_RANGES 32

static struct {
    uint64_t lo, hi;
} ranges[MAX_RANGES];
static int n_ranges;
static uint64_t total_insns;
static uint64_t in_range_insns;
static bool have_mark;
static uint64_t mark_addr;
static uint64_t marks;
static uint64_t last_mark_total;
static uint64_t max_between_marks;

static void on_mark(unsigned int vcpu_index, void *userdata)
{
    (void)vcpu_index;
    (void)userdata;
    if (marks > 0 && total_insns - last_mark_total > max_between_marks)
        max_between_marks = total_insns - last_mark_total;
    last_mark_total = total_insns;
    ++marks;
}

static bool in_any_range(uint64_t addr)
{
    for (int i = 0; i < n_ranges; ++i)
        if (addr >= ranges[i].lo && addr < ranges[i].hi)
            return true;
    return false;
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total_insns, n);
    if (have_mark) {
        for (size_t i = 0; i < n; ++i) {
            struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
            if (qemu_plugin_insn_vaddr(insn) == mark_addr)
                qemu_plugin_register_vcpu_insn_exec_cb(insn, on_mark, QEMU_PLUGIN_CB_NO_REGS, NULL);
        }
    }
    if (n_ranges == 0)
        return;
    uint64_t inside = 0;
    for (size_t i = 0; i < n; ++i)
        inside += in_any_range(qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, i)));
    if (inside)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &in_range_insns,
                                                 inside);
}

static void report_at_exit(qemu_plugin_id_t id, void *userdata)
{
    (void)id;
    (void)userdata;
    char line[128];
    snprintf(line, sizeof line, "insn_count total %llu\n", (unsigned long long)total_insns);
    qemu_plugin_outs(line);
    if (n_ranges) {
        snprintf(line, sizeof line, "insn_count in_range %llu\n", (unsigned long long)in_range_insns);
        qemu_plugin_outs(line);
    }
    if (have_mark) {
        snprintf(line, sizeof line, "insn_count marks %llu max_between %llu\n", (unsigned long long)marks,
                 (unsigned long long)max_between_marks);
        qemu_plugin_outs(line);
    }
}

static bool parse_range(const char *text)
{
    char *end;
    const uint64_t lo = strtoull(text, &end, 16);
    if (*end != ':')
        return false;
    const uint64_t hi = strtoull(end + 1, &end, 16);
    if (*end != '\0' || hi <= lo || n_ranges == MAX_RANGES)
        return false;
    ranges[n_ranges].lo = lo;
    ranges[n_ranges].hi = hi;
    ++n_ranges;
    return true;
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                      char **argv)
{
    if (info->system_emulation) {
        fprintf(stderr, "insn_count: user-mode emulation only\n");
        return -1;
    }
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "mark=", 5) == 0) {
            char *end;
            mark_addr = strtoull(argv[i] + 5, &end, 16);
            if (*end == '\0' && end != argv[i] + 5) {
                have_mark = true;
                continue;
            }
        }
        if (strncmp(argv[i], "range=", 6) != 0 || !parse_range(argv[i] + 6)) {
            fprintf(stderr, "insn_count: bad option '%s' (expected range=LO:HI or mark=ADDR, hex)\n", argv[i]);
            return -1;
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, report_at_exit, NULL);
    return 0;
}
