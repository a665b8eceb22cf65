// vantorix: the real-time vehicle-dynamics simulation program. Its start-up, cycle loop and
// shut-down are VK_Main (Main_Run.cpp).
#include "app/Main.h"

int main(int argc, char **argv)
{
    return VK_Main(argc, argv);
}
