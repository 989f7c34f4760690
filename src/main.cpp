#include "app/CZemVideoConverterApp.h"

int main(int argc, char** argv)
{
    CZemVideoConverterApp app(argc, argv);
    return app.run();
}
