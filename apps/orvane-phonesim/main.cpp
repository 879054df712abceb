/*
 * PhoneSimMain does all the work; its return value becomes the exit status.
 */
#include "phonesim/SimProgram.h"

int main(int argc, char** argv) { return PhoneSimMain(argc, argv); }
