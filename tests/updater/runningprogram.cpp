// running-program: waits the seconds given (60 without an argument) and ends.
// A test copies it under the name of a program of the application folder and
// starts it, so that the file of a running program is renamed or replaced.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
