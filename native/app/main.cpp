/*
 * Hands the process to the start-up code and never returns.
 */
#include "app/run.hpp"

int main() { vorn::run(); }
