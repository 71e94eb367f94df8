/*
 * Declares the capture tool's entry, whose result is the exit status.
 */
#pragma once

int CaptureMain(int argc, char** argv);
