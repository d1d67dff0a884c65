/* The templates' layout, for both widths. Against the linker's own script:
   the launcher's initialised data shares the import tables' section (both
   are writable), x86_64's unwind codes share the read-only data, and the
   DWARF frame tables of the few library functions linked in are dropped
   (no exception passes through the launcher, and without the C runtime's
   start-up code nothing would register them). .rsrc and .reloc stay last,
   where the generator can rewrite the resources. */
SECTIONS
{
  /* First, so that these never match a pattern below: the frame tables,
     the compiler's version strings and the linker's own notes. */
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.rdata$zzz)
    *(.debug$S) *(.debug$T) *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    /* The launcher links without the C runtime's start-up code, so nothing
       may need it: constructors, destructors, a TLS directory with its
       callbacks, or run-time pseudo-relocations of auto-imported data. */
    __corvane_startup_begin = .;
    KEEP (*(.init .fini .ctors .ctors.* .ctor .dtors .dtors.* .dtor))
    KEEP (*(.CRT$* .tls .tls$* .rdata_runtime_pseudo_reloc))
    __corvane_startup_end = .;
  }
  ASSERT (__corvane_startup_end == __corvane_startup_begin,
          "the launcher has code or data that needs the C runtime's start-up code")
  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata)
    *(SORT(.rdata$*))
    KEEP (*(.xdata*))
  }
  .pdata BLOCK(__section_alignment__) :
  {
    KEEP (*(.pdata*))
  }
  /* The import tables first: the linker points the import directory at
     the start of the section named .idata. The launcher's initialised data
     follows them, writable as they are. */
  .idata BLOCK(__section_alignment__) :
  {
    /* As the linker's own script orders them (see pe.em:sort_sections). */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(8);
    *(.data)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /* The library functions' DWARF data, kept in the unstripped twin after
     everything else, as the linker's own script keeps it. */
  .debug_aranges BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_aranges) }
  .debug_pubnames BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_pubnames) }
  .debug_pubtypes BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_pubtypes) }
  .debug_info BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_info) }
  .debug_abbrev BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_abbrev) }
  .debug_line BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_line) }
  .debug_line_str BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_line_str) }
  .debug_frame BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_frame) }
  .debug_str BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_str) }
  .debug_str_offsets BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_str_offsets) }
  .debug_addr BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_addr) }
  .debug_loc BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_loc) }
  .debug_loclists BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_loclists) }
  .debug_ranges BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_ranges) }
  .debug_rnglists BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_rnglists) }
  .debug_macinfo BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_macinfo) }
  .debug_macro BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_macro) }
  .debug_types BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_types) }
}
