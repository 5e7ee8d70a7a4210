// Serves remote-control commands from the GUI thread's event loop: a submitted line posts a
// call to RemoteControl::serve(); while commands wait (the GUI thread was busy, an ACQ waits
// for its acquisition) it is called again every 20 ms.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "program/remote_control.h"

namespace kelvaro {

class QtRemotePump {
public:
    explicit QtRemotePump(RemoteControl& remote) : remote_(remote)
    {
        again_.setSingleShot(true);
        again_.setInterval(20);
        QObject::connect(&again_, &QTimer::timeout, &context_, [this] { serve(); });
        remote_.setWakeGui([this] { QMetaObject::invokeMethod(&context_, [this] { serve(); }, Qt::QueuedConnection); });
    }
    ~QtRemotePump() { remote_.setWakeGui(nullptr); }
    QtRemotePump(const QtRemotePump&) = delete;
    QtRemotePump& operator=(const QtRemotePump&) = delete;

private:
    void serve()
    {
        if (remote_.serve() && !again_.isActive()) again_.start();
    }

    RemoteControl& remote_;
    QObject context_;   // lives on the GUI thread: posted calls run there
    QTimer again_;
};

}  // namespace kelvaro
