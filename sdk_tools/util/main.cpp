// graypack: BMP files to packed 1-, 2- and 4-bit pixel rows for monochrome and
// gray LCDs, as C source or as a binary image file.
#include "graypack.h"

int main(int argc, char **argv)
{
    run_graypack(argc, argv);
}
