/* A library with SDL's soname and none of its functions: with its folder
   first on LD_LIBRARY_PATH, the launcher's dlopen finds it instead of the
   system's SDL, as on a system whose SDL is too old, and must do without. */
int tarnis_no_sdl(void) { return 0; }
