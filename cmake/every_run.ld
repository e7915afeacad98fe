/* The code that every run of the tools executes, placed together at the
   start of each program's code (added to the linker's own script by
   INSERT: only what is named here moves, the rest stays where the linker
   puts it).

   Why: the system maps a program's code from the page cache 64 KiB at a
   time around each page that a run touches (its fault-around), and counts
   every page so mapped in the run's resident memory. Spread through the
   program, the few functions of a run without a terminal touched every
   64 KiB of kvtview's code; together they fill two or three such
   stretches, as the random place where the program is loaded falls. (The
   segments are not aligned to 64 KiB to make that always two: the
   alignment would take four bits of that randomness, and pad the
   programs by 60 KB, for some 28 KiB.)

   A file is named as its object is in its library, whatever the room; a
   function by its section's name (-ffunction-sections: .text. and the
   mangled name). tests/every_run_layout.sh checks that the functions each
   tool starts its work with are in .text.every_run. */

/* Code in the files named below that few runs reach: it stays behind the
   rest. Named first, for the first rule that names a section takes it. */
SECTIONS
{
  .text.rarely_run :
  {
    /* The usage text, shown when no file is named. */
    *:startup.cpp.o(.text.*usage_banner*)
    /* std::sort of a folder's names, read only when the name typed is not
       on disk as it stands. */
    *:name_lookup.cpp.o(.text._ZSt16__introsort_loop*)
    /* Who owns the font, said only when the rewrite cannot keep it. */
    *:atomic_replace.cpp.o(.text.*owner_text*)
  }
}
INSERT AFTER .text;

SECTIONS
{
  /* _fini, which every run calls at its end, beside the start instead of
     alone in a stretch of its own after the rest of the code. */
  .fini :
  {
    KEEP (*(SORT_NONE(.fini)))
  }
  .text.every_run :
  {
    /* The C library's start and the C++ runtime's. */
    *crt1.o(.text .text.*)
    *crtbegin*.o(.text .text.*)
    *(.text.startup .text.startup.*)
    *:new_op.o(.text .text.*)
    *:del_op.o(.text .text.*)
    *:del_ops.o(.text .text.*)
    *:guard.o(.text .text.*)
    /* Both tools: the start-up and loading, the name, the machine. The
       leftovers of a rewrite are looked for in every run that loads. The
       pattern .text._Z* leaves the cold parts (.text.unlikely.*) out. */
    *:startup.cpp.o(.text .text._Z*)
    *:file_name.cpp.o(.text .text._Z*)
    *:font_format.cpp.o(.text .text._Z*)
    *:visible_name.cpp.o(.text .text._Z*)
    *:utf8.cpp.o(.text .text._Z*)
    *:name_lookup.cpp.o(.text .text._Z*)
    *:file_loading.cpp.o(.text .text._Z*)
    *:file_system.cpp.o(.text .text._Z*)
    *:held_file.cpp.o(.text .text._Z*)
    *:atomic_replace.cpp.o(.text.*remove_replace_leftovers*)
    *:real_machine.cpp.o(.text .text._Z*)
    *:console_line.cpp.o(.text .text._Z*)
    *:key_input.cpp.o(.text .text._Z*)
    *:key_decoder.cpp.o(.text .text._Z*)
    *:posix_signals.cpp.o(.text .text._Z*)
    *:write_all.cpp.o(.text .text._Z*)
    *main.cpp.o(.text .text._Z*)
    /* The viewer: its run, the terminal display and its profile, and the
       chart: its shared part, then its ways of drawing, the widest first,
       so that a processor with AVX-512 maps none of the others. */
    *:viewer_run.cpp.o(.text .text._Z*)
    *:terminal_display.cpp.o(.text .text._Z*)
    *:terminal_profile.cpp.o(.text .text._Z*)
    *:draw_glyph.cpp.o(.text .text.*draw_chart* .text.*best_drawing_way*)
    *:draw_glyph.cpp.o(.text.*chart_avx512*)
    *:draw_glyph.cpp.o(.text.*chart_avx2*)
    *:draw_glyph.cpp.o(.text.*chart_portable*)
    *:draw_glyph.cpp.o(.text._Z*)
    /* The maker: its run, the value editor, and the font's rewrite, which
       the viewer links but never runs. */
    *:maker_run.cpp.o(.text .text._Z*)
    *:value_editor.cpp.o(.text .text._Z*)
    *:new_file.cpp.o(.text .text._Z*)
    *:atomic_replace.cpp.o(.text .text._Z*)
  }
}
INSERT BEFORE .text;
