#pragma once
// Included once, by the program's main.cpp. The program's link packs its
// relative relocations (DT_RELR, src/CMakeLists.txt), and glibc applies them
// only in a program that needs its GLIBC_ABI_DT_RELR version; lld 14 does not
// record that need. A reference to the symbol glibc defines for the version
// records it, so a glibc without packed relocations refuses the program at
// load instead of leaving pointers unrelocated.
#ifdef KIVORA_PACKED_RELOCATIONS
asm(".symver kivora_glibc_dt_relr, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR\n"
    ".pushsection .data.rel.ro,\"aw\"\n"
    ".balign 8\n"
    ".quad kivora_glibc_dt_relr\n"
    ".popsection\n");
#endif
