/*
 * Entry point: the info options are answered first, otherwise the form runs over the real port
 * system.
 */
#include "hardware_space.h"
#include "program_info.h"
#include "start.h"

int main(int argc, char** argv) {
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    return lptpoke::Run(argc, argv, portio::RealPortSystem(), lptpoke::ShowForm);
}
