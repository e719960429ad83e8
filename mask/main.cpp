// bordermask: reads one PBM image and writes the mask of its border
// background. The run itself is in run.cpp, where tests can call it too.
#include "mask/run.hpp"

int main(int argc, char** argv) {
  run_bordermask(argc, argv);
}
