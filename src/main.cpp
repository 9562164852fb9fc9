/*
 * Hands control to the application's launch code; returning from it ends the process.
 */
#include "app/launch.hpp"

int main() { ondrel::app::main(); }
