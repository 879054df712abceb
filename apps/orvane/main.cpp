/*
 * Runs OrvaneMain with the variant fixed to Downloader, whatever the arguments.
 */
#include "ui/Orvane.h"

int main(int argc, char** argv) { return OrvaneMain(Variant::Downloader, argc, argv); }
