#!/usr/bin/python3
"""The BlueZ peer of the integration test, on top of python-dbusmock's bluez5 template.

Two roles in one file:

- Loaded into a running `python3 -m dbusmock --system --template bluez5` with
  org.freedesktop.DBus.Mock.AddTemplate (see `load`): adds the adapter hci0, the devices below
  with their GATT tables, replaces the template's methods where it behaves unlike bluetoothd,
  and adds the control interface org.zo.TestBed on "/".
- Run as a program, the control client (`bed.py setup`, `bed.py notify ...`, see `main`), which
  calls org.zo.TestBed. control.sh wraps it together with the peer process's own control.

Where the peer deviates from bluetoothd on purpose, or the template did, the comment says so.
"""

import socket
import sys

import dbus
import dbus.service

BLUEZ = 'org.bluez'
ADAPTER = 'org.bluez.Adapter1'
DEVICE = 'org.bluez.Device1'
SERVICE = 'org.bluez.GattService1'
CHARACTERISTIC = 'org.bluez.GattCharacteristic1'
CONTROL = 'org.zo.TestBed'
OBJECT_MANAGER = 'org.freedesktop.DBus.ObjectManager'
MOCK = 'org.freedesktop.DBus.Mock'
ADAPTER_PATH = '/org/bluez/hci0'
BASE = '-0000-1000-8000-00805f9b34fb'


def full(uuid):
    """The 128-bit text BlueZ uses for every UUID."""
    uuid = uuid.lower()
    return ('0000' + uuid + BASE) if len(uuid) == 4 else uuid


VENDOR_SERVICE = '6e40fec1-b5a3-f393-e0a9-e50e24dcca9e'
VENDOR_COMMAND = '6e40fec2-b5a3-f393-e0a9-e50e24dcca9e'
VENDOR_FAULTY = '6e40fec3-b5a3-f393-e0a9-e50e24dcca9e'

# What the devices advertise and serve. A characteristic's `error` is the D-Bus error bluetoothd
# answers when the remote device returns that ATT error (src/gatt-client.c): codes without a name
# of their own come as org.bluez.Error.Failed "Operation failed with ATT error: 0x%02x".
DEVICES = [
    {
        'address': 'AA:BB:CC:00:00:01',
        'name': 'Zo HR Strap',
        'rssi': -52,
        'tx_power': 4,
        'uuids': ['180d', '180f'],
        'manufacturer': {0x0157: [0x01, 0x02, 0x03]},
        'service_data': {'180d': [0x5a]},
        'gatt': [
            ('180d', [
                # Offers AcquireNotify, as bluetoothd does for a notify-only characteristic.
                {'uuid': '2a37', 'flags': ['notify'], 'value': [], 'acquire': True},
                {'uuid': '2a38', 'flags': ['read'], 'value': [0x01]},  # chest
            ]),
            ('180f', [
                # Exports NotifyAcquired, but answers AcquireNotify as bluetoothd does while
                # another client holds the characteristic's socket.
                {'uuid': '2a19', 'flags': ['read', 'notify'], 'value': [0x5f],
                 'acquire': 'refuse'},
            ]),
        ],
    },
    {
        'address': 'AA:BB:CC:00:00:02',
        'name': 'Zo Trainer',
        # Bonded: bluetoothd keeps its attributes, exported from the start.
        'bonded': True,
        'rssi': -60,
        'uuids': ['1826', VENDOR_SERVICE],
        'manufacturer': {0x0969: [0x10, 0x20]},
        'service_data': {'1826': [0x01, 0x20, 0x00]},
        'gatt': [
            ('1826', [
                {'uuid': '2acc', 'flags': ['read'], 'value': [0x02, 0x40, 0x00, 0x00]},
                # Fitness machine control point: each write request is answered by an
                # indication [0x80, op code, 0x01 success] while indications are on.
                {'uuid': '2ad9', 'flags': ['write', 'indicate'], 'value': [], 'control': True},
            ]),
            (VENDOR_SERVICE, [
                {'uuid': VENDOR_COMMAND, 'flags': ['write-without-response', 'write', 'notify'],
                 'value': []},
                {'uuid': VENDOR_FAULTY, 'flags': ['read', 'write'], 'value': [],
                 'read_error': ('org.bluez.Error.Failed', 'Operation failed with ATT error: 0x80'),
                 'write_error': ('org.bluez.Error.NotPermitted', 'Write not permitted')},
            ]),
        ],
    },
    {
        'address': 'AA:BB:CC:00:00:03',
        'name': 'Zo Lamp',
        'rssi': -71,
        'uuids': [],
        'gatt': [],
    },
]

# The template's own AddDevice gives every property, ManufacturerData and ServiceData with the
# wrong types (aa{qv}, aa{sv}) and TxPower 0; bluetoothd exports only what was advertised. That
# device is kept, as input a client must survive: its name and RSSI are still good.
TEMPLATE_DEVICE = {'address': 'AA:BB:CC:00:00:04', 'name': 'Zo Template', 'rssi': -79}

DISCONNECT_MESSAGES = {
    'org.bluez.Reason.Unknown': 'Unspecified',
    'org.bluez.Reason.Timeout': 'Connection timeout',
    'org.bluez.Reason.Local': 'Connection terminated by local host',
    'org.bluez.Reason.Remote': 'Connection terminated by remote user',
    'org.bluez.Reason.Authentication': 'Connection terminated due to authentication failure',
    'org.bluez.Reason.Suspend': 'Connection terminated by local host for suspend',
}


def device_path(address):
    return ADAPTER_PATH + '/dev_' + address.replace(':', '_').upper()


def byte_array(values):
    return dbus.Array([dbus.Byte(v) for v in values], signature='y')


# ---------------------------------------------------------------------------------------------
# Inside the mock

STATE = {
    'filter': {},          # the last SetDiscoveryFilter, decoded
    'found': set(),        # addresses reported in the running discovery
    'calls': [],           # "Method address [uuid] [detail]" of every call a client made
    'writes': {},          # (address, uuid) -> [(type, bytes)]
    'drop_on_read': {},    # address -> reason: the next ReadValue loses the link instead
    'refuse_connect': set(),  # addresses whose next Connect fails
    'stopping': False,     # a StopDiscovery is under way (see discovery_turns)
}

# How long the controller takes to stop discovering.
STOP_DELAY_MS = 200


def objects():
    from dbusmock import mockobject  # pylint: disable=import-outside-toplevel
    return mockobject.objects


def fail(name, message):
    return dbus.exceptions.DBusException(message, name=name)


def properties_changed(obj, interface, changes, invalidated=()):
    """Stores the changes and emits PropertiesChanged, as bluetoothd does for every change."""
    for key, value in changes.items():
        obj.props[interface][key] = value
    for key in invalidated:
        obj.props[interface].pop(key, None)
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        interface,
        dbus.Dictionary(changes, signature='sv'),
        dbus.Array(list(invalidated), signature='s'),
    ])


def record(entry):
    STATE['calls'].append(entry)


def find_device(address):
    for device in DEVICES:
        if device['address'] == address.upper():
            return device
    raise fail('org.zo.TestBed.NoSuchDevice', 'no device ' + address)


def find_characteristic(device, uuid):
    for _service_uuid, characteristics in device['gatt']:
        for characteristic in characteristics:
            if full(characteristic['uuid']) == full(uuid):
                return characteristic
    raise fail('org.zo.TestBed.NoSuchCharacteristic', 'no characteristic ' + uuid)


def adapter():
    return objects()[ADAPTER_PATH]


def powered():
    return bool(adapter().props[ADAPTER]['Powered'])


def connected(address):
    obj = objects().get(device_path(address))
    return obj is not None and bool(obj.props[DEVICE].get('Connected', False))


def advertisement(device):
    """The Device1 properties bluetoothd derives from one advertising report."""
    props = {'RSSI': dbus.Int16(device['rssi'])}
    if 'tx_power' in device:
        props['TxPower'] = dbus.Int16(device['tx_power'])
    if device.get('manufacturer'):
        props['ManufacturerData'] = dbus.Dictionary(
            {dbus.UInt16(k): byte_array(v) for k, v in device['manufacturer'].items()},
            signature='qv')
    if device.get('service_data'):
        props['ServiceData'] = dbus.Dictionary(
            {full(k): byte_array(v) for k, v in device['service_data'].items()}, signature='sv')
    return props


def matches_filter(device):
    wanted = STATE['filter'].get('UUIDs', [])
    if not wanted:
        return True
    advertised = [full(u) for u in device.get('uuids', [])]
    return any(full(u) in advertised for u in wanted)


def characteristic_path(address, service_index, characteristic_index):
    # bluetoothd names attributes by their handle: serviceXXXX/charYYYY.
    service_handle = 0x10 * (service_index + 1)
    return '%s/service%04x/char%04x' % (device_path(address), service_handle,
                                        service_handle + 1 + 2 * characteristic_index)


def add_device(mock, device):
    """First advertisement of a device: bluetoothd creates its object (InterfacesAdded). Its
    GATT objects come with it only when it is bonded (bluetoothd keeps their cache); for any
    other device they are exported on each connection, after Connected and before
    ServicesResolved, and removed when the link ends.
    """
    address = device['address']
    path = device_path(address)
    device['removed'] = set()
    props = {
        'Address': dbus.String(address),
        'AddressType': dbus.String('random'),
        'Name': dbus.String(device['name']),
        'Alias': dbus.String(device['name']),
        'Paired': dbus.Boolean(bool(device.get('bonded'))),
        'Bonded': dbus.Boolean(bool(device.get('bonded'))),
        'Trusted': dbus.Boolean(False),
        'Blocked': dbus.Boolean(False),
        'LegacyPairing': dbus.Boolean(False),
        'Connected': dbus.Boolean(False),
        'ServicesResolved': dbus.Boolean(False),
        'UUIDs': dbus.Array([full(u) for u in device['uuids']], signature='s'),
        'Adapter': dbus.ObjectPath(ADAPTER_PATH),
    }
    props.update(advertisement(device))
    mock.AddObject(path, DEVICE, props, [
        ('Connect', '', '', connect),
        ('Disconnect', '', '', disconnect),
        ('Pair', '', '', ''),
        ('CancelPairing', '', '', ''),
        ('ConnectProfile', 's', '', ''),
        ('DisconnectProfile', 's', '', ''),
    ])
    objects()[path].bed_address = address
    mock.object_manager_emit_added(path)
    if device.get('bonded'):
        export_gatt(mock, device)


def export_gatt(mock, device):
    """The device's services and characteristics on the bus, as bluetoothd exports them once
    it has resolved them; those removed from the table (RemoveService) stay away."""
    address = device['address']
    path = device_path(address)
    for s, (service_uuid, characteristics) in enumerate(device['gatt']):
        if full(service_uuid) in device['removed']:
            continue
        service_path = characteristic_path(address, s, 0).rsplit('/', 1)[0]
        mock.AddObject(service_path, SERVICE, {
            'UUID': dbus.String(full(service_uuid)),
            'Device': dbus.ObjectPath(path),
            'Primary': dbus.Boolean(True),
            'Includes': dbus.Array([], signature='o'),
        }, [])
        mock.object_manager_emit_added(service_path)
        for c, characteristic in enumerate(characteristics):
            char_path = characteristic_path(address, s, c)
            props = {
                'UUID': dbus.String(full(characteristic['uuid'])),
                'Service': dbus.ObjectPath(service_path),
                'Value': byte_array(characteristic['value']),
                'Flags': dbus.Array(characteristic['flags'], signature='s'),
                'MTU': dbus.UInt16(247),
            }
            if 'notify' in characteristic['flags'] or 'indicate' in characteristic['flags']:
                props['Notifying'] = dbus.Boolean(False)
            mock.AddObject(char_path, CHARACTERISTIC, props, [
                ('ReadValue', 'a{sv}', 'ay', read_value),
                ('WriteValue', 'aya{sv}', '', write_value),
                ('StartNotify', '', '', start_notify),
                ('StopNotify', '', '', stop_notify),
            ])
            obj = objects()[char_path]
            obj.bed_address = address
            obj.bed_characteristic = characteristic
            offer_acquire(obj, characteristic)
            mock.object_manager_emit_added(char_path)


def remove_objects(mock, paths):
    """The objects leave the bus, deepest first, each with its InterfacesRemoved."""
    for path in sorted(paths, key=lambda p: -p.count('/')):
        interfaces = [i for i in objects()[path].props if i != MOCK]
        mock.RemoveObject(path)
        mock.EmitSignal(OBJECT_MANAGER, 'InterfacesRemoved', 'oas',
                        [dbus.ObjectPath(path), dbus.Array(interfaces, signature='s')])


def add_template_device(mock):
    from dbusmock.templates import bluez5  # pylint: disable=import-outside-toplevel
    path = device_path(TEMPLATE_DEVICE['address'])
    if path not in objects():
        bluez5.AddDevice(mock, 'hci0', TEMPLATE_DEVICE['address'], TEMPLATE_DEVICE['name'])


def report(device):
    """One advertising report of a device during discovery."""
    mock = objects()['/']
    path = device_path(device['address'])
    if path not in objects():
        add_device(mock, device)
    else:
        # bluetoothd invalidated RSSI and TxPower when the last discovery ended, so a new
        # report is a change again.
        properties_changed(objects()[path], DEVICE, advertisement(device))
    STATE['found'].add(device['address'])


# Adapter1, replacing the template's methods.

def set_discovery_filter(adapter_obj, discovery_filter):
    # Deviation of the template: it stored the filter as an extra adapter property named
    # "DiscoveryFilter" and ignored its UUIDs. bluetoothd keeps it per client and honours
    # UUIDs, Transport and DuplicateData; one client is all this test has.
    allowed = {'UUIDs', 'Transport', 'DuplicateData', 'RSSI', 'Pathloss', 'Discoverable',
               'Pattern'}
    for key in discovery_filter:
        if key not in allowed:
            raise fail('org.bluez.Error.InvalidArguments', 'Invalid arguments in method call')
    transport = str(discovery_filter.get('Transport', 'auto'))
    if transport not in ('auto', 'le', 'bredr'):
        raise fail('org.bluez.Error.InvalidArguments', 'Invalid arguments in method call')
    STATE['filter'] = {
        'UUIDs': [str(u) for u in discovery_filter.get('UUIDs', [])],
        'Transport': transport,
        'DuplicateData': bool(discovery_filter.get('DuplicateData', True)),
    }
    record('SetDiscoveryFilter %s' % ' '.join(full(u) for u in STATE['filter']['UUIDs']))
    adapter_obj.log('filter %r' % STATE['filter'])


def start_discovery(adapter_obj):
    # Deviation of the template: it neither refused a powered-off adapter nor reported a
    # device. bluetoothd answers NotReady while off, and devices appear as their
    # advertisements arrive: here every device the filter admits, at once.
    record('StartDiscovery')
    if not powered():
        raise fail('org.bluez.Error.NotReady', 'Resource Not Ready')
    if not adapter_obj.props[ADAPTER]['Discovering']:
        properties_changed(adapter_obj, ADAPTER, {'Discovering': dbus.Boolean(True)})
    for device in DEVICES:
        if matches_filter(device):
            report(device)
    if not STATE['filter'].get('UUIDs'):
        add_template_device(objects()['/'])


def stop_discovery(adapter_obj):
    # Deviation of the template: it kept RSSI. bluetoothd invalidates RSSI and TxPower of
    # the devices the discovery found, and answers NotReady when no discovery runs.
    record('StopDiscovery')
    if not adapter_obj.props[ADAPTER]['Discovering']:
        raise fail('org.bluez.Error.Failed', 'No discovery started')
    properties_changed(adapter_obj, ADAPTER, {'Discovering': dbus.Boolean(False)})
    for address in sorted(STATE['found']):
        obj = objects().get(device_path(address))
        if obj is not None:
            properties_changed(obj, DEVICE, {}, ['RSSI', 'TxPower'])
    STATE['found'].clear()


# Device1. Deviation of the template: its Connect and Disconnect only emitted Connected in a
# signal, without changing the property, and nothing set ServicesResolved.

def connect(device_obj):
    address = device_obj.bed_address
    record('Connect ' + address)
    if not powered():
        raise fail('org.bluez.Error.NotReady', 'Resource Not Ready')
    if connected(address):
        raise fail('org.bluez.Error.AlreadyConnected', 'Already Connected')
    if address in STATE['refuse_connect']:
        STATE['refuse_connect'].discard(address)
        # bluetoothd's answer when the controller gives up on the connection.
        raise fail('org.bluez.Error.Failed', 'le-connection-abort-by-local')
    # The link comes up, then the attributes are resolved (and exported, unless bonded); the
    # reply follows both.
    properties_changed(device_obj, DEVICE, {'Connected': dbus.Boolean(True)})
    device = find_device(address)
    if not device.get('bonded'):
        export_gatt(objects()['/'], device)
    properties_changed(device_obj, DEVICE, {'ServicesResolved': dbus.Boolean(True)})


def drop(device_obj, reason):
    """The link ends: the Disconnected signal with its reason, then the properties."""
    address = device_obj.bed_address
    message = DISCONNECT_MESSAGES.get(reason, 'Unspecified')
    device_obj.EmitSignal(DEVICE, 'Disconnected', 'ss', [reason, message])
    for path, obj in list(objects().items()):
        if path.startswith(device_obj.path + '/'):
            # bluetoothd closes the notification sockets of a link that ends.
            release_socket(obj, 'LinkClosedNotify')
        if path.startswith(device_obj.path + '/') and \
                obj.props.get(CHARACTERISTIC, {}).get('Notifying', False):
            properties_changed(obj, CHARACTERISTIC, {'Notifying': dbus.Boolean(False)})
    if not find_device(address).get('bonded'):
        # An unbonded device's attributes go with its link, before the link's end is told.
        remove_objects(objects()['/'],
                       [p for p in objects() if p.startswith(device_obj.path + '/')])
    properties_changed(device_obj, DEVICE, {'ServicesResolved': dbus.Boolean(False),
                                            'Connected': dbus.Boolean(False)})
    STATE['drop_on_read'].pop(address, None)


def disconnect(device_obj):
    record('Disconnect ' + device_obj.bed_address)
    if not connected(device_obj.bed_address):
        raise fail('org.bluez.Error.NotConnected', 'Not Connected')
    drop(device_obj, 'org.bluez.Reason.Local')


# GattCharacteristic1: the template has none.

def require_link(char_obj):
    if not connected(char_obj.bed_address):
        raise fail('org.bluez.Error.Failed', 'Not connected')


def read_value(char_obj, _options):
    characteristic = char_obj.bed_characteristic
    address = char_obj.bed_address
    record('ReadValue %s %s' % (address, full(characteristic['uuid'])))
    require_link(char_obj)
    reason = STATE['drop_on_read'].pop(address, None)
    if reason is not None:
        drop(objects()[device_path(address)], reason)
        raise fail('org.bluez.Error.Failed', 'Not connected')
    if 'read' not in characteristic['flags']:
        raise fail('org.bluez.Error.NotPermitted', 'Read not permitted')
    if 'read_error' in characteristic:
        raise fail(*characteristic['read_error'])
    value = byte_array(characteristic['value'])
    # bluetoothd stores what it read as the new Value and emits the change before the reply.
    properties_changed(char_obj, CHARACTERISTIC, {'Value': value})
    return value


def write_value(char_obj, value, options):
    characteristic = char_obj.bed_characteristic
    address = char_obj.bed_address
    flags = characteristic['flags']
    kind = str(options.get('type', 'request' if 'write' in flags else 'command'))
    record('WriteValue %s %s %s %s' % (address, full(characteristic['uuid']), kind,
                                       bytes(value).hex()))
    require_link(char_obj)
    if kind not in ('request', 'command', 'reliable'):
        raise fail('org.bluez.Error.InvalidArguments', 'Invalid arguments in method call')
    needed = 'write' if kind == 'request' else 'write-without-response'
    if needed not in flags:
        raise fail('org.bluez.Error.NotSupported', 'Operation is not supported')
    if 'write_error' in characteristic:
        raise fail(*characteristic['write_error'])
    key = (address, full(characteristic['uuid']))
    STATE['writes'].setdefault(key, []).append((kind, bytes(value)))
    if characteristic.get('control') and char_obj.props[CHARACTERISTIC].get('Notifying'):
        from gi.repository import GLib  # pylint: disable=import-outside-toplevel
        response = byte_array([0x80, value[0] if len(value) else 0, 0x01])

        def indicate():
            if connected(address) and char_obj.props[CHARACTERISTIC].get('Notifying'):
                properties_changed(char_obj, CHARACTERISTIC, {'Value': response})
            return False
        # The indication follows the write's response.
        GLib.idle_add(indicate)


def start_notify(char_obj):
    characteristic = char_obj.bed_characteristic
    record('StartNotify %s %s' % (char_obj.bed_address, full(characteristic['uuid'])))
    require_link(char_obj)
    if 'Notifying' not in char_obj.props[CHARACTERISTIC]:
        raise fail('org.bluez.Error.NotSupported', 'Operation is not supported')
    if not char_obj.props[CHARACTERISTIC]['Notifying']:
        properties_changed(char_obj, CHARACTERISTIC, {'Notifying': dbus.Boolean(True)})


def stop_notify(char_obj):
    characteristic = char_obj.bed_characteristic
    record('StopNotify %s %s' % (char_obj.bed_address, full(characteristic['uuid'])))
    require_link(char_obj)
    if not char_obj.props[CHARACTERISTIC].get('Notifying', False):
        raise fail('org.bluez.Error.Failed', 'No notify session started')
    properties_changed(char_obj, CHARACTERISTIC, {'Notifying': dbus.Boolean(False)})


def offer_acquire(char_obj, characteristic):
    """bluetoothd (5.46 and later) exports NotifyAcquired on a characteristic that can
    notify, and answers AcquireNotify with one end of a SOCK_SEQPACKET pair; it writes each
    notification into the other end as one datagram, and Value stays as it was."""
    char_obj.bed_socket = None
    if 'acquire' not in characteristic:
        return
    char_obj.props[CHARACTERISTIC]['NotifyAcquired'] = dbus.Boolean(False)
    char_obj.AddMethod(CHARACTERISTIC, 'AcquireNotify', 'a{sv}', 'hq', acquire_notify)


def acquire_notify(char_obj, _options):
    from gi.repository import GLib  # pylint: disable=import-outside-toplevel
    characteristic = char_obj.bed_characteristic
    record('AcquireNotify %s %s' % (char_obj.bed_address, full(characteristic['uuid'])))
    require_link(char_obj)
    if characteristic['acquire'] == 'refuse' or char_obj.bed_socket is not None:
        raise fail('org.bluez.Error.NotPermitted', 'Notify acquired')
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    # A client that stops reading must not hold the peer for good.
    ours.settimeout(10)
    char_obj.bed_socket = ours

    def hung_up(_fd, _condition):
        release_socket(char_obj, 'ReleaseNotify')
        return False
    char_obj.bed_watch = GLib.io_add_watch(ours.fileno(), GLib.IO_HUP | GLib.IO_ERR, hung_up)
    properties_changed(char_obj, CHARACTERISTIC, {'NotifyAcquired': dbus.Boolean(True)})
    handed = dbus.types.UnixFd(theirs)  # a duplicate, closed once the reply is sent
    theirs.close()
    return (handed, dbus.UInt16(char_obj.props[CHARACTERISTIC]['MTU']))


def release_socket(char_obj, entry):
    """The peer's end of an acquired socket closes; `entry` (who closed it) is recorded."""
    from gi.repository import GLib  # pylint: disable=import-outside-toplevel
    ours = getattr(char_obj, 'bed_socket', None)
    if ours is None:
        return
    GLib.source_remove(char_obj.bed_watch)
    ours.close()
    char_obj.bed_socket = None
    record('%s %s %s' % (entry, char_obj.bed_address, full(char_obj.bed_characteristic['uuid'])))
    properties_changed(char_obj, CHARACTERISTIC, {'NotifyAcquired': dbus.Boolean(False)})


def characteristic_object(address, uuid):
    device = find_device(address)
    for s, (_service, characteristics) in enumerate(device['gatt']):
        for c, characteristic in enumerate(characteristics):
            if full(characteristic['uuid']) == full(uuid):
                return objects()[characteristic_path(device['address'], s, c)]
    raise fail('org.zo.TestBed.NoSuchCharacteristic', 'no characteristic ' + uuid)


# org.zo.TestBed on "/": what the test does to the peer. dbusmock adds these methods to the
# object the template is loaded into.

@dbus.service.method(CONTROL, in_signature='ssaay', out_signature='u')
def Notify(_self, address, uuid, values):
    """Sends values as notifications (or indications); refused while the client has not
    subscribed, as a peripheral would not send them."""
    char_obj = characteristic_object(address, uuid)
    if connected(address) and char_obj.bed_socket is not None:
        for value in values:
            char_obj.bed_socket.send(bytes(value))
        return dbus.UInt32(len(values))
    if not connected(address) or not char_obj.props[CHARACTERISTIC].get('Notifying'):
        raise fail('org.zo.TestBed.NotNotifying', uuid + ' has no subscriber')
    for value in values:
        properties_changed(char_obj, CHARACTERISTIC, {'Value': byte_array(value)})
    return dbus.UInt32(len(values))


@dbus.service.method(CONTROL, in_signature='ss', out_signature='')
def CloseNotify(_self, address, uuid):
    """The peer closes its end of the characteristic's acquired socket, the link staying up
    (as bluetoothd does when the remote device disables notifications)."""
    char_obj = characteristic_object(address, uuid)
    if char_obj.bed_socket is None:
        raise fail('org.zo.TestBed.NotAcquired', uuid + ' has no acquired socket')
    release_socket(char_obj, 'CloseNotify')


@dbus.service.method(CONTROL, in_signature='ss', out_signature='')
def DropLink(_self, address, reason):
    """The peripheral ends the link: reason is one of bluetoothd's org.bluez.Reason names."""
    find_device(address)
    if not connected(address):
        raise fail('org.zo.TestBed.NotConnected', address + ' is not connected')
    drop(objects()[device_path(address)], reason)


@dbus.service.method(CONTROL, in_signature='ss', out_signature='')
def DropOnNextRead(_self, address, reason):
    """The next ReadValue on the device loses the link instead of answering: the link ends
    with reason while the read is in flight, and the read then fails."""
    find_device(address)
    STATE['drop_on_read'][address.upper()] = reason


@dbus.service.method(CONTROL, in_signature='s', out_signature='')
def RefuseNextConnect(_self, address):
    """The next Connect to the device fails, as when the controller gives up on it."""
    find_device(address)
    STATE['refuse_connect'].add(address.upper())


@dbus.service.method(CONTROL, in_signature='bb', out_signature='')
def SetPowered(_self, on, links_first):
    """The adapter is switched off or on. Off: Powered and Discovering go false, and each link
    ends with reason Local. bluetoothd's own order (adapter_stop) is Powered first; with
    links_first the links end first, as when the kernel closed them before the power change
    reached bluetoothd (a radio switched off from the system's settings)."""
    adapter_obj = adapter()
    if bool(on) == powered():
        return
    if on:
        properties_changed(adapter_obj, ADAPTER, {'Powered': dbus.Boolean(True)})
        return
    links = [objects()[device_path(d['address'])] for d in DEVICES if connected(d['address'])]
    if links_first:
        for device_obj in links:
            drop(device_obj, 'org.bluez.Reason.Local')
    changes = {'Powered': dbus.Boolean(False)}
    if adapter_obj.props[ADAPTER]['Discovering']:
        changes['Discovering'] = dbus.Boolean(False)
        STATE['found'].clear()
    properties_changed(adapter_obj, ADAPTER, changes)
    if not links_first:
        for device_obj in links:
            drop(device_obj, 'org.bluez.Reason.Local')


@dbus.service.method(CONTROL, in_signature='sn', out_signature='')
def Advertise(_self, address, rssi):
    """A new advertisement with another RSSI, reported while a discovery that admits the
    device runs."""
    device = find_device(address)
    device['rssi'] = int(rssi)
    if adapter().props[ADAPTER]['Discovering'] and matches_filter(device):
        report(device)


@dbus.service.method(CONTROL, in_signature='ss', out_signature='a(say)')
def Writes(_self, address, uuid):
    """The writes the characteristic received, oldest first: (type, bytes)."""
    entries = STATE['writes'].get((address.upper(), full(uuid)), [])
    return dbus.Array([(kind, byte_array(value)) for kind, value in entries],
                      signature='(say)')


@dbus.service.method(CONTROL, in_signature='', out_signature='as')
def Calls(_self):
    """Every call clients made on the adapter, devices and characteristics, oldest first."""
    return dbus.Array(STATE['calls'], signature='s')


@dbus.service.method(CONTROL, in_signature='ss', out_signature='')
def RemoveService(self, address, uuid):
    """The peripheral's attribute table changes under a link (Service Changed): bluetoothd
    removes the service's objects, characteristics first. It stays gone until the device is
    made again (the peer restarted, or the adapter back)."""
    device = find_device(address)
    for s, (service_uuid, _characteristics) in enumerate(device['gatt']):
        if full(service_uuid) != full(uuid):
            continue
        service_path = characteristic_path(device['address'], s, 0).rsplit('/', 1)[0]
        device['removed'].add(full(service_uuid))
        remove_objects(self, [p for p in objects() if p.startswith(service_path + '/')] +
                       [service_path])
        return
    raise fail('org.zo.TestBed.NoSuchService', 'no service ' + uuid)


@dbus.service.method(CONTROL, in_signature='', out_signature='')
def UnplugAdapter(self):
    """The adapter goes away (a dongle unplugged): every object below it and then the adapter
    leave the bus (InterfacesRemoved, deepest first), links included, with no Connected change
    before. Deviation of the template: its RemoveAdapterWithDevices names Device1 as the
    interface of every object it removes, GATT objects included."""
    remove_objects(self, [p for p in objects() if p.startswith(ADAPTER_PATH + '/')] +
                   [ADAPTER_PATH])
    STATE['found'].clear()
    STATE['drop_on_read'].clear()


@dbus.service.method(CONTROL, in_signature='', out_signature='')
def PlugAdapter(self):
    """The adapter (back) on the bus, powered, with no devices until a discovery finds them."""
    add_adapter(self)


def add_adapter(mock):
    from dbusmock.templates import bluez5  # pylint: disable=import-outside-toplevel
    bluez5.AddAdapter(mock, 'hci0', 'zo-bed')
    adapter_obj = adapter()
    for name, in_sig, function in (('SetDiscoveryFilter', 'a{sv}', set_discovery_filter),
                                   ('StartDiscovery', '', start_discovery),
                                   ('StopDiscovery', '', stop_discovery)):
        adapter_obj.AddMethod(ADAPTER, name, in_sig, '', function)


def discovery_turns(connection, message):
    """bluetoothd answers StopDiscovery only once the controller has stopped, and refuses the
    same client's StartDiscovery in between with InProgress. dbusmock answers every method at
    once, so both are taken here, ahead of the objects: the Stop's answer (and its changes)
    follow after a while, and a Start before then is refused."""
    import dbus.lowlevel  # pylint: disable=import-outside-toplevel
    from gi.repository import GLib  # pylint: disable=import-outside-toplevel
    if not isinstance(message, dbus.lowlevel.MethodCallMessage) or \
            message.get_path() != ADAPTER_PATH or message.get_interface() != ADAPTER:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    member = message.get_member()
    if member == 'StartDiscovery' and STATE['stopping']:
        record('StartDiscovery')
        connection.send_message(dbus.lowlevel.ErrorMessage(
            message, 'org.bluez.Error.InProgress', 'Operation already in progress'))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED
    if member != 'StopDiscovery' or not adapter().props[ADAPTER]['Discovering'] or \
            STATE['stopping']:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    def stopped():
        STATE['stopping'] = False
        try:
            if ADAPTER_PATH not in objects():
                raise fail('org.freedesktop.DBus.Error.UnknownObject', 'No such adapter')
            stop_discovery(adapter())
            reply = dbus.lowlevel.MethodReturnMessage(message)
        except dbus.exceptions.DBusException as error:
            reply = dbus.lowlevel.ErrorMessage(message, error.get_dbus_name(),
                                               error.get_dbus_message())
        connection.send_message(reply)
        return False
    STATE['stopping'] = True
    GLib.timeout_add(STOP_DELAY_MS, stopped)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


def load(mock, _parameters):
    add_adapter(mock)
    mock.connection.add_message_filter(discovery_turns)


# ---------------------------------------------------------------------------------------------
# The control client

USAGE = '''usage: bed.py <command>
  setup                          load this file into the running bluez5 mock
  notify ADDRESS UUID HEX...     one notification per HEX value (e.g. 0648), through the
                                 acquired socket when there is one
  close-notify ADDRESS UUID      the peer closes its end of the acquired socket
  drop ADDRESS REASON            the peer ends the link (REASON: Remote, Timeout, ...)
  drop-on-read ADDRESS REASON    the next read on ADDRESS loses the link instead
  refuse-connect ADDRESS         the next Connect to ADDRESS fails
  power on|off [links-first]     switch the adapter (links-first: the links end before
                                 Powered goes false)
  remove-service ADDRESS UUID    the service leaves the device's attribute table
  adapter remove|add             the adapter leaves the bus (devices with it) or comes back
  advertise ADDRESS RSSI         a new advertisement with that RSSI
  writes ADDRESS UUID            print the writes received: "<type> <hex>" per line
  calls                          print every call clients made'''


def reason_name(text):
    return text if text.startswith('org.bluez.') else 'org.bluez.Reason.' + text


def main(argv):
    if not argv:
        print(USAGE, file=sys.stderr)
        return 2
    bus = dbus.SystemBus()
    root = bus.get_object(BLUEZ, '/')
    control = dbus.Interface(root, CONTROL)
    command, args = argv[0], argv[1:]
    try:
        if command == 'setup' and not args:
            import os  # pylint: disable=import-outside-toplevel
            dbus.Interface(root, MOCK).AddTemplate(os.path.abspath(__file__),
                                                   dbus.Dictionary({}, signature='sv'))
        elif command == 'notify' and len(args) >= 3:
            values = [byte_array(bytes.fromhex(h)) for h in args[2:]]
            control.Notify(args[0], args[1], dbus.Array(values, signature='ay'))
        elif command == 'close-notify' and len(args) == 2:
            control.CloseNotify(args[0], args[1])
        elif command == 'drop' and len(args) == 2:
            control.DropLink(args[0], reason_name(args[1]))
        elif command == 'drop-on-read' and len(args) == 2:
            control.DropOnNextRead(args[0], reason_name(args[1]))
        elif command == 'refuse-connect' and len(args) == 1:
            control.RefuseNextConnect(args[0])
        elif command == 'power' and args in (['on'], ['off'], ['off', 'links-first']):
            control.SetPowered(args[0] == 'on', len(args) == 2)
        elif command == 'remove-service' and len(args) == 2:
            control.RemoveService(args[0], args[1])
        elif command == 'adapter' and args in (['remove'], ['add']):
            (control.UnplugAdapter if args[0] == 'remove' else control.PlugAdapter)()
        elif command == 'advertise' and len(args) == 2:
            control.Advertise(args[0], dbus.Int16(int(args[1])))
        elif command == 'writes' and len(args) == 2:
            for kind, value in control.Writes(args[0], args[1]):
                print(kind, bytes(value).hex())
        elif command == 'calls' and not args:
            for line in control.Calls():
                print(line)
        else:
            print(USAGE, file=sys.stderr)
            return 2
    except dbus.exceptions.DBusException as error:
        print('bed.py %s: %s: %s' % (command, error.get_dbus_name(), error.get_dbus_message()),
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
