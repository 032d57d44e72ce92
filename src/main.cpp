/*
 * Hands the command line to run, whose result becomes the exit status.
 */
#include "startup.hpp"

int main(int argc, char** argv) { return corvane::run(argc, argv); }
