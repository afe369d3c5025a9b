// The adaptors hand every call and read on to MprisService.
#include "app/mpris/mpris_adaptors.h"

#include "app/mpris/mpris_service.h"

namespace trelvano {

// Each adaptor is a QObject child of the service, which is how Qt finds it when the service is
// registered with ExportAdaptors, and the parent also deletes it. Control runs inward through
// slots and getters; the one path outward is the service's seeked signal, relayed to the bus.
MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

void MprisRootAdaptor::Raise() {
    service_->Raise();
}

void MprisRootAdaptor::Quit() {
    service_->Quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {
    // Signal to signal: the microseconds pass unchanged, and Qt sends an adaptor's signal out on
    // the bus.
    connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return service_->PlaybackStatus();
}

QVariantMap MprisPlayerAdaptor::Metadata() const {
    return service_->Metadata();
}

double MprisPlayerAdaptor::Volume() const {
    return service_->Volume();
}

void MprisPlayerAdaptor::SetVolume(double volume) {
    service_->SetVolume(volume);
}

qlonglong MprisPlayerAdaptor::Position() const {
    return service_->PositionMicroseconds();
}

bool MprisPlayerAdaptor::CanPlay() const {
    return service_->CanPlay();
}

bool MprisPlayerAdaptor::CanSeek() const {
    return service_->CanSeek();
}

void MprisPlayerAdaptor::Next() {
    service_->Next();
}

void MprisPlayerAdaptor::Pause() {
    service_->Pause();
}

void MprisPlayerAdaptor::PlayPause() {
    service_->PlayPause();
}

void MprisPlayerAdaptor::Stop() {
    service_->Stop();
}

void MprisPlayerAdaptor::Play() {
    service_->Play();
}

void MprisPlayerAdaptor::Seek(qlonglong offset) {
    service_->Seek(offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    // Unwrapped to plain text because the service compares it with its own TrackId string.
    service_->SetPosition(trackId.path(), position);
}

}  // namespace trelvano
