// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/SerialLibrary.h"

#include "libport/serial/ConsoleList.h"
#include "libport/serial/DeviceName.h"
#include "libport/serial/SerialReasons.h"

#include <algorithm>

namespace libport::serial {
SerialLibrary::SerialLibrary(const Places& places)
    : map_(places.systemMapFile, places.devRoot), inventory_(places.sysRoot, places.devRoot),
      locks_(places.procRoot, places.lockDirs), sysRoot_(places.sysRoot), procRoot_(places.procRoot),
      devRoot_(places.devRoot)
{
}

bool SerialLibrary::Open(const char* configText)
{
    proofIdentity_.clear();
    proof_.reset();
    if (!OpenPort(configText)) {
        return false;
    }
    LoadProof(port_->DevicePath());
    return true;
}

void SerialLibrary::LoadProof(const std::string& devicePath)
{
    proofIdentity_ = PortProfile::IdentityOf(devicePath, sysRoot_, devRoot_);
    proof_ = PortProfile(PortProfile::DefaultFile()).Read(proofIdentity_);
}

bool SerialLibrary::OpenPort(const char* configText)
{
    openError_.clear();
    std::string text = configText != nullptr ? configText : "";
    auto config = common::PortConfig::Parse(text);
    if (!config) {
        openError_ = common::MalformedConfigReason(text);
        return false;
    }
    PortMap::Mapping mapping = map_.DeviceFor(config->portNumber);
    if (!mapping.refusal.empty()) {
        // As for a device that does not open: no line routine may act on the previous port.
        port_.reset();
        openError_ = mapping.refusal + SerialReasons::MappingProblems(map_.Problems());
        return false;
    }
    // The program re-opens its own port (start-up opens COM1 twice in a row):
    // that must not look like a port held by someone else, also when the
    // request names the device by another name (a by-id link). A port whose
    // device failed is opened afresh instead: an adapter plugged in again is a
    // new device behind the same name.
    if (port_ && !port_->Failed() && DeviceName::Resolved(mapping.device) == port_->ResolvedPath()) {
        if (*config == openConfig_) {
            return true;
        }
        if (!port_->Configure(*config)) {
            openError_ = SerialReasons::SettingsRefused(
                SerialReasons::DeviceOfPort(mapping.device, config->PortName(), mapping.source), *config);
            return false;
        }
        openConfig_ = *config;
        return true;
    }
    std::string lost;
    if (port_ && port_->Failed()) {
        lost = SerialReasons::WentAway(
            SerialReasons::DeviceOfPort(port_->DevicePath(), openConfig_.PortName(), openSource_));
    }
    // Close first: whether the new port opens or not, no line routine may act
    // on the previous one again.
    port_.reset();
    if (mapping.source.empty() && ConsoleList::Read(procRoot_, sysRoot_).Holds(mapping.device)) {
        openError_ = (lost.empty() ? "" : lost + "\n") + SerialReasons::Console(mapping, *config) +
                     SerialReasons::MappingProblems(map_.Problems());
        return false;
    }
    OpenFailure failure;
    // Look before opening: the open() itself would raise DTR and RTS.
    if (auto holder = locks_.HolderOf(mapping.device)) {
        failure.kind = OpenFailure::Kind::Busy;
        failure.holder =
            (holder->program.empty() ? "" : holder->program + ", ") + "PID " + std::to_string(holder->pid);
    } else {
        LoadProof(mapping.device);
        port_ = SerialPort::Open(mapping.device, *config, failure, inventory_, procRoot_, proof_);
    }
    if (port_) {
        openConfig_ = *config;
        openSource_ = mapping.source;
        ++opening_;
        return true;
    }
    openError_ = (lost.empty() ? "" : lost + "\n") +
                 SerialReasons::CannotOpen(failure, mapping, *config, [this] { return OfferedPorts(); }) +
                 SerialReasons::MappingProblems(map_.Problems());
    return false;
}

// The ports there are, never a console: those a missing device's reason offers.
std::vector<PortInventory::Port> SerialLibrary::OfferedPorts() const
{
    ConsoleList consoles = ConsoleList::Read(procRoot_, sysRoot_);
    std::vector<PortInventory::Port> ports = inventory_.List();
    std::erase_if(ports, [&](const PortInventory::Port& port) {
        return consoles.Names(port.device.substr(port.device.rfind('/') + 1));
    });
    return ports;
}

const char* SerialLibrary::OpenError()
{
    if (port_ && port_->Failed()) {
        openError_ = SerialReasons::WentAway(
            SerialReasons::DeviceOfPort(port_->DevicePath(), openConfig_.PortName(), openSource_));
    }
    return openError_.c_str();
}

port_count_answer SerialLibrary::CtsCount(port_cts_count* count)
{
    if (!port_) {
        return PORT_NO_PORT;
    }
    port_cts_count reading{};
    if (port_->CtsCount(clock_, reading) != PORT_COUNTS) {
        return PORT_SAMPLES;
    }
    reading.opening = opening_;
    if (count != nullptr) {
        *count = reading;
    }
    return PORT_COUNTS;
}

std::int16_t SerialLibrary::ReadCtsView(port_cts_view* view) const
{
    if (!port_) {
        return -1;
    }
    if (!port_->View().Known() && !proof_) {
        return 0;
    }
    if (view == nullptr) {
        return 1;
    }
    *view = port_->View().AsPortView();
    if (proof_) {
        view->proven_hz = proof_->hz;
        view->shortest_phase_ns = proof_->narrowestNs;
    }
    return 1;
}

std::int16_t SerialLibrary::KeepProof(std::int32_t hz, std::int64_t narrowestNs)
{
    if (!port_) {
        return -1;
    }
    if (!PortProfile(PortProfile::DefaultFile()).Keep(proofIdentity_, {hz, narrowestNs})) {
        return 0;
    }
    proof_.reset();
    if (hz > 0) {
        proof_ = PortProfile::Proof{hz, narrowestNs};
    }
    return 1;
}

// The rearm first, and the clock restarted once its wait reached the kernel:
// no change between the gate's start and the interrupt switched on goes uncounted.
void SerialLibrary::RestartClock()
{
    if (port_ && !port_->Failed()) {
        port_->Rearm();
    }
    clock_.Restart();
}

// Instants move from CLOCK_MONOTONIC onto the clock since the last TIMEINIT:
// a change timed before it comes out negative.
std::int32_t SerialLibrary::TimedEdges(port_cts_edge* edges, std::int32_t capacity)
{
    if (!port_ || edges == nullptr || capacity < 1) {
        return -1;
    }
    auto timed = port_->TakeEdges(static_cast<std::size_t>(capacity));
    if (!timed) {
        return -1;
    }
    std::int32_t given = 0;
    for (const EdgeRing::Change& change : *timed) {
        edges[given++] =
            port_cts_edge{opening_, change.number, static_cast<std::int16_t>(change.level ? 1 : 0),
                          clock_.ElapsedNsAt(change.atNs), change.withinNs};
    }
    return given;
}

std::int16_t SerialLibrary::CtsWait(std::int16_t level, std::int32_t timeoutUs)
{
    if (!port_) {
        return -1;
    }
    return port_->CtsWait(level != 0, std::clamp(timeoutUs, 0, kLongestWaitUs));
}

void SerialLibrary::SetDtr(std::int16_t level)
{
    if (port_) {
        port_->SetDtr(level != 0);
    }
}

void SerialLibrary::SetRts(std::int16_t level)
{
    if (port_) {
        port_->SetRts(level != 0);
    }
}

void SerialLibrary::SetTxd(std::int16_t level)
{
    if (port_) {
        port_->SetBreak(level != 0);
    }
}

void SerialLibrary::Realtime(std::int16_t on) noexcept
{
    if (on != 0) {
        realtime_.Raise();
    } else {
        realtime_.Restore();
    }
}

} // namespace libport::serial
