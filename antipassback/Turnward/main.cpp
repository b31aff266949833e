// The anti-passback daemon: answers the controllers' permit requests from the configuration file.
#include "antipassback/daemon.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return tav::RunTurnward();
}
