// The application attributes the player needs.
#include "app/player/player_setup.h"

#include <QCoreApplication>

namespace trelvano {

void PrepareMediaPlayer() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace trelvano
