// Network interfaces (/sys/class/net with the addresses of getifaddrs) and
// PCI devices (libpci, named from pci.ids). Both are found afresh at each
// call; the board description may name, order and pick them by id (the
// interface name, or the PCI address "0000:00:1f.2").
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <stdexcept>

extern "C" {
#include <pci/pci.h>
}

#include "linux_lib.h"

namespace tlx {
namespace {

// Only the board's choices are kept between calls. Interfaces and PCI devices are looked up anew
// each time, so there are no device handles to release.
struct NetState {
    ListConfig networkDevices, pciDevices;
} state;

const char *const kMembers[] = {"networkDevices", "pciDevices", nullptr};

void init(json_t *board, BoardErrors &errors) {
    state.networkDevices = readListConfig(board, "networkDevices", errors);
    state.pciDevices = readListConfig(board, "pciDevices", errors);
}

void release() {
    state = {};
}

TLX_FAMILY(networkPci, {"network and PCI", kMembers, init, release});

// Every interface but the loopback.
std::vector<Discovered> interfaces() {
    std::vector<Discovered> found;
    // The interface name serves as both id and default name, and the id is later matched against
    // the names from getifaddrs.
    for (const std::string &name : listFolder("/sys/class/net")) {
        if (name == "lo") continue;
        found.push_back({name, name, "/sys/class/net/" + name});
    }
    return found;
}

// The interface's first IPv4 address, else its first IPv6 one, else "".
std::string addressOf(const ifaddrs *list, const std::string &name) {
    std::string v6;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        // getifaddrs may list an interface with a null address, which has no family to look at.
        if (!a->ifa_addr || name != a->ifa_name) continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (a->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr, text,
                      sizeof text);
            // An IPv4 address ends the search at once, even if an IPv6 one was seen earlier in the
            // list.
            return text;
        }
        // Only the first IPv6 address is remembered, and it is returned only if the whole list
        // holds no IPv4 one for this interface.
        if (a->ifa_addr->sa_family == AF_INET6 && v6.empty()) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr)->sin6_addr,
                      text, sizeof text);
            v6 = text;
        }
    }
    return v6;
}

// "00-1B-3F-52-A0-17", as the board's platform writes a MAC address.
std::string macOf(const std::string &folder) {
    std::string mac;
    if (readAttr(folder + "/address", mac) != OK) return "";
    for (char &c : mac)
        c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return mac;
}

// Mbit/s of a link that is up; 0 without a link or where the driver has no speed.
int32_t speedOf(const std::string &folder) {
    std::string operstate;
    // The status is not needed: if the file cannot be opened the text stays empty, which is not
    // "up", and the speed is 0.
    readAttr(folder + "/operstate", operstate);
    if (operstate != "up") return 0;
    int64_t speed;
    // Drivers without a known speed either fail the read or give -1; both end as 0.
    if (readInt(folder + "/speed", speed) != OK || speed < 0) return 0;
    return static_cast<int32_t>(speed);
}

// Ties pci_cleanup to the scope, so it also runs when pciError throws in the middle of a scan.
struct PciAccessDeleter {
    void operator()(pci_access *access) const { pci_cleanup(access); }
};

struct PciDevice {
    std::string id;
    PciDeviceRecord record;
};

// libpci's error handler ends the process; the library must not.
// (libpci declares its handler with the GNU attribute, which is part of the type.)
__attribute__((noreturn)) void pciError(char *format, ...) {
    // A longer message is cut to 511 characters. The exception ends in guardedCall, which prints
    // it and returns KERNEL_ERROR to the caller.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::runtime_error(std::string("libpci: ") + text);
}
// Warnings and debug output are dropped so that libpci prints nothing of its own on standard
// error.
void pciQuiet(char *, ...) {}

std::vector<PciDevice> pciDevices() {
    std::unique_ptr<pci_access, PciAccessDeleter> access(pci_alloc());
    // The handlers and the method must be set between pci_alloc and pci_init: pci_init chooses the
    // access method and fills in libpci's own handlers where none are set.
    access->error = pciError;
    access->warning = pciQuiet;
    access->debug = pciQuiet;
    // The sysfs method only: the others poke I/O ports.
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    std::vector<PciDevice> devices;
    // On a machine without a PCI bus this gives an empty list; pci_init would find the sysfs
    // method unusable and call the error handler.
    if (!exists("/sys/bus/pci/devices")) return devices;
    pci_init(access.get());
    pci_scan_bus(access.get());
    for (pci_dev *dev = access->devices; dev; dev = dev->next) {
        // The scan alone need not fill the vendor, device and class fields read below, so they are
        // asked for here.
        pci_fill_info(dev, PCI_FILL_IDENT | PCI_FILL_CLASS);
        // Names from pci.ids alone: udev's hwdb lookups leak at every scan.
        PciDevice device{};
        char text[256];
        // Gives an id such as "0000:00:1f.2". The same buffer is reused for the name lookups
        // further down, so the id is copied out and the class path is built before the first of
        // them.
        std::snprintf(text, sizeof text, "%04x:%02x:%02x.%d", dev->domain, dev->bus, dev->dev,
                      dev->func);
        device.id = text;
        PciDeviceRecord &r = device.record;
        r.domain = dev->domain;
        r.bus = dev->bus;
        r.slot = dev->dev;
        r.funct = dev->func;
        r.deviceId = dev->device_id;
        r.vendorId = dev->vendor_id;
        // The full class code: base class, subclass and programming interface.
        std::string classFile, prog;
        // The fallback has no programming interface: class 0x0c03 becomes 0x0c0300. The sysfs file
        // holds all three bytes, for example "0x0c0330", and base 16 accepts its 0x prefix.
        int64_t classCode = static_cast<int64_t>(dev->device_class) << 8;
        char path[128];
        std::snprintf(path, sizeof path, "/sys/bus/pci/devices/%s/class", text);
        if (readAttr(path, classFile) == OK)
            classCode = std::strtoll(classFile.c_str(), nullptr, 16);
        r.classId = static_cast<int32_t>(classCode);
        // Each lookup may write its name into text, so copyText must take the result before the
        // next lookup overwrites it.
        copyText(r.deviceName, pci_lookup_name(access.get(), text, sizeof text,
                                               PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_HWDB,
                                               dev->vendor_id, dev->device_id));
        copyText(r.vendorName,
                 pci_lookup_name(access.get(), text, sizeof text,
                                 PCI_LOOKUP_VENDOR | PCI_LOOKUP_NO_HWDB, dev->vendor_id));
        copyText(r.className,
                 pci_lookup_name(access.get(), text, sizeof text,
                                 PCI_LOOKUP_CLASS | PCI_LOOKUP_NO_HWDB, dev->device_class));
        devices.push_back(device);
    }
    // The fields are zero-padded lower-case hex, so comparing the ids as text gives bus order as
    // long as the domain fits four digits. This is the list's order when the board names none.
    std::sort(devices.begin(), devices.end(),
              [](const PciDevice &a, const PciDevice &b) { return a.id < b.id; });
    return devices;
}

// The discovered index of each returned entry is a position in devices, because found is filled in
// the same order. The caller must not reorder or shorten devices while it uses the list.
std::vector<Listed> listedPci(std::vector<PciDevice> &devices) {
    std::vector<Discovered> found;
    for (const PciDevice &d : devices) found.push_back({d.id, d.record.deviceName, ""});
    return arrange(state.pciDevices, found);
}

}  // namespace
}  // namespace tlx

using namespace tlx;

extern "C" {

// The count and the list are separate lookups, so an interface may come or go between the two
// calls.
uint32_t TolviGetNetworkDeviceCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        *count = static_cast<int32_t>(arrange(state.networkDevices, interfaces()).size());
        return OK;
    });
}

uint32_t TolviGetNetworkDeviceList(uint32_t, NetworkDeviceRecord *devices, int32_t count) {
    return guarded([&] {
        // With no room for records there is nothing to fill, which counts as success here, while
        // the count call answers NO_BUFFER to a null pointer.
        if (!devices || count <= 0) return OK;
        std::vector<Discovered> found = interfaces();
        std::vector<Listed> list = arrange(state.networkDevices, found);
        ifaddrs *addresses = nullptr;
        // A failure costs only the IP addresses: addressOf finds nothing in a null list and the
        // other fields are still filled.
        if (getifaddrs(&addresses) != 0) addresses = nullptr;
        // Frees the list on every way out, exceptions included; unique_ptr does not call
        // freeifaddrs for a null pointer.
        std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> owner(addresses, freeifaddrs);
        // Stops at the shorter of the list and the caller's array. With 3 entries and a count of
        // 8, records 3 to 7 are left untouched.
        for (size_t i = 0; i < list.size() && i < static_cast<size_t>(count); i++) {
            NetworkDeviceRecord &r = devices[i];
            r = NetworkDeviceRecord{};
            copyText(r.deviceName, list[i].name);
            // An interface that the board names but that is not there keeps its name, with the
            // address, MAC and speed left cleared.
            if (list[i].discovered < 0) continue;
            const Discovered &d = found[static_cast<size_t>(list[i].discovered)];
            copyText(r.ip, addressOf(addresses, d.id));
            copyText(r.mac, macOf(d.path));
            r.speed = speedOf(d.path);
        }
        return OK;
    });
}

uint32_t TolviGetPciDeviceCount(uint32_t, int32_t *count) {
    return guarded([&] {
        if (!count) return NO_BUFFER;
        std::vector<PciDevice> devices = pciDevices();
        *count = static_cast<int32_t>(listedPci(devices).size());
        return OK;
    });
}

uint32_t TolviGetPciDeviceList(uint32_t, PciDeviceRecord *records, int32_t count) {
    return guarded([&] {
        if (!records || count <= 0) return OK;
        std::vector<PciDevice> devices = pciDevices();
        std::vector<Listed> list = listedPci(devices);
        // As with the interfaces, records past the end of the list are not written.
        for (size_t i = 0; i < list.size() && i < static_cast<size_t>(count); i++) {
            records[i] = PciDeviceRecord{};
            // A listed device that is not there has index -1, so its record stays cleared apart
            // from the name.
            if (list[i].discovered >= 0)
                records[i] = devices[static_cast<size_t>(list[i].discovered)].record;
            // This comes after the record is copied, so that a name given by the board replaces
            // the one from pci.ids; the other way round it would be overwritten.
            copyText(records[i].deviceName, list[i].name);
        }
        return OK;
    });
}

}  // extern "C"
