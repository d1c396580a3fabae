/* Stands in for the desktop application's installed-products library in the
 * sample bundle. The start-up only checks that the bundle carries it with the
 * maker's code signature; nothing in the start-up calls into it. */
const char* tarvodax_sample_identifier(void) { return "Lumenfield sample TarvoDAX"; }
