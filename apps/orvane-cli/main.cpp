/*
 * Hands the command line to RunCliMain and exits with its result.
 */
#include "cli/Cli.h"

int main(int argc, char** argv) { return RunCliMain(argc, argv); }
