/*
 * Hands the command line to the application's entry and returns its exit code.
 */
#include "app/KVRApplicationMain.h"

int main(int argc, char **argv)
{
    return KVRApplicationMain(argc, argv);
}
