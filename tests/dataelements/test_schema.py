# SPDX-License-Identifier: MIT
"""Our schema of the standard data model holds to the model's facts: a small
hand-written document and each notification pass; a member the model does
not name, a value out of its range, a missing required member and a MAC or
a time of the wrong form are refused, each bound by a row on either side of
it; and counts that are not the length of their lists are found."""
import copy
import unittest

import dataelements

T = "2027-01-04T15:08:24.632Z"
CONTROLLER, AGENT = "02:76:6e:00:00:00", "02:76:6e:00:01:00"
BSSID, STA = "02:76:6e:10:00:01", "02:c1:1e:00:00:01"


def sta():
    return {"MACAddress": STA, "TimeStamp": T, "LastDataDownlinkRate": 144000, "LastDataUplinkRate": 72000,
            "EstMACDataRateDownlink": 144, "EstMACDataRateUplink": 72, "SignalStrength": 140,
            "LastConnectTime": 60, "BytesSent": 8640000, "BytesReceived": 4320000, "PacketsSent": 5760,
            "PacketsReceived": 8640, "ErrorsSent": 5, "ErrorsReceived": 8, "RetransCount": 115}


def radio(with_clients):
    bss = {"BSSID": BSSID, "SSID": "vorn-home", "Enabled": True, "LastChange": 86400, "TimeStamp": T,
           "UnicastBytesSent": 8640000, "UnicastBytesReceived": 4320000, "FronthaulUse": True,
           "BackhaulUse": False, "NumberOfSTA": 1 if with_clients else 0, "STAList": [sta()] if with_clients else []}
    return {"ID": "02:76:6e:10:00:00", "Enabled": True, "Noise": 42, "Utilization": 46, "Transmit": None,
            "NumberOfCurrOpClass": 1,
            "CurrentOperatingClasses": [{"TimeStamp": T, "Class": 81, "Channel": 6, "TxPower": 20}],
            "Capabilities": {"NumberOfOpClass": 2, "OperatingClasses": [
                {"Class": 81, "MaxTxPower": 20, "NonOperable": [12, 13], "NumberOfNonOperChan": 2},
                {"Class": 115, "MaxTxPower": 23, "NonOperable": [], "NumberOfNonOperChan": 0}]},
            "BackhaulSta": None, "RCPISteeringThreshold": 70, "ChannelUtilizationThreshold": 178,
            "NumberOfBSS": 1, "BSSList": [bss]}


def document():
    controller = {"ID": CONTROLLER, "MultiAPProfile": 3, "ControllerOperationMode": "Running",
                  "BackhaulALID": None, "BackhaulMACAddress": None, "BackhaulMediaType": None,
                  "BackhaulPHYRate": None, "NumberOfRadios": 1, "RadioList": [radio(True)]}
    agent = {"ID": AGENT, "BackhaulALID": CONTROLLER, "BackhaulMACAddress": "02:76:6e:10:03:01",
             "BackhaulMediaType": "IEEE 802.11ax", "BackhaulPHYRate": 1201, "NumberOfRadios": 1,
             "RadioList": [dict(radio(False), BackhaulSta={"MACAddress": "02:76:6e:11:01:02"})]}
    return {"wfa-dataelements:Network": {"ID": CONTROLLER, "ControllerID": CONTROLLER, "TimeStamp": T,
                                         "NumberOfDevices": 2, "DeviceList": [controller, agent]}}


NOTIFICATIONS = {
    "association": {"eventTime": T, "wfa-dataelements:AssociationEvent": {
        "AssocData": {"BSSID": BSSID, "MACAddress": STA, "StatusCode": 0}}},
    "disassociation": {"eventTime": T, "wfa-dataelements:DisassociationEvent": {"DisassocData": {
        "BSSID": BSSID, "MACAddress": STA, "ReasonCode": 12, "BytesSent": 8640000, "BytesReceived": 4320000,
        "PacketsSent": 5760, "PacketsReceived": 8640, "ErrorsSent": 5, "ErrorsReceived": 8,
        "RetransCount": 115}}},
    "failed connection": {"eventTime": T, "wfa-dataelements:FailedConnectionEvent": {
        "FailedConnectionEventData": {"MACAddress": STA, "StatusCode": 17}}},
}

NETWORK = ("wfa-dataelements:Network",)
DEVICE = NETWORK + ("DeviceList", 0)
RADIO = DEVICE + ("RadioList", 0)
OPCLASS = RADIO + ("Capabilities", "OperatingClasses", 0)
CURRENT = RADIO + ("CurrentOperatingClasses", 0)
BSS = RADIO + ("BSSList", 0)
STA_AT = BSS + ("STAList", 0)
ASSOC = ("wfa-dataelements:AssociationEvent", "AssocData")
DISASSOC = ("wfa-dataelements:DisassociationEvent", "DisassocData")
FAILED = ("wfa-dataelements:FailedConnectionEvent", "FailedConnectionEventData")
GONE = object()  # the member is taken out


def changed(instance, path, key, value):
    out = copy.deepcopy(instance)
    target = out
    for step in path:
        target = target[step]
    if value is GONE:
        del target[key]
    else:
        target[key] = value
    return out


# (what, where, member, value, valid): documents ...
DOCUMENT_ROWS = [
    # members the model does not name
    ("a member at the top", (), "Extra", 1, False),
    ("a member of Network", NETWORK, "Name", "home", False),
    ("a member of Device", DEVICE, "Name", "controller", False),
    ("a member of Radio", RADIO, "Band", "2g", False),
    ("a member of CurrentOperatingClasses", CURRENT, "Width", 20, False),
    ("a member of Capabilities", RADIO + ("Capabilities",), "Bands", 1, False),
    ("a member of OperatingClasses", OPCLASS, "Width", 20, False),
    ("a member of BSS", BSS, "Band", "2g", False),
    ("a member of STA", STA_AT, "RSSI", -40, False),
    ("a member of BackhaulSta", DEVICE[:-1] + (1, "RadioList", 0, "BackhaulSta"), "Band", "5g", False),
    # counts and values at and beyond their bounds
    ("NumberOfDevices 65535", NETWORK, "NumberOfDevices", 65535, True),
    ("NumberOfDevices 65536", NETWORK, "NumberOfDevices", 65536, False),
    ("NumberOfRadios -1", DEVICE, "NumberOfRadios", -1, False),
    ("NumberOfRadios 0", DEVICE, "NumberOfRadios", 0, True),
    ("NumberOfSTA 65536", BSS, "NumberOfSTA", 65536, False),
    ("NumberOfCurrOpClass 256", RADIO, "NumberOfCurrOpClass", 256, False),
    ("NumberOfCurrOpClass 255", RADIO, "NumberOfCurrOpClass", 255, True),
    ("MultiAPProfile 256", DEVICE, "MultiAPProfile", 256, False),
    ("Noise 220", RADIO, "Noise", 220, True),
    ("Noise 221, reserved", RADIO, "Noise", 221, False),
    ("Noise 254, reserved", RADIO, "Noise", 254, False),
    ("SignalStrength 255, not measured", STA_AT, "SignalStrength", 255, True),
    ("SignalStrength 256", STA_AT, "SignalStrength", 256, False),
    ("SignalStrength -1", STA_AT, "SignalStrength", -1, False),
    ("Utilization 256", RADIO, "Utilization", 256, False),
    ("Utilization a fraction", RADIO, "Utilization", 18.5, False),
    ("TxPower 127", CURRENT, "TxPower", 127, True),
    ("TxPower 128", CURRENT, "TxPower", 128, False),
    ("TxPower -127", CURRENT, "TxPower", -127, True),
    ("TxPower -128", CURRENT, "TxPower", -128, False),
    ("MaxTxPower 128", OPCLASS, "MaxTxPower", 128, False),
    ("Class 256", OPCLASS, "Class", 256, False),
    ("a NonOperable channel 256", OPCLASS, "NonOperable", [256], False),
    ("BytesSent 4294967295", STA_AT, "BytesSent", 4294967295, True),
    ("BytesSent 4294967296", STA_AT, "BytesSent", 4294967296, False),
    ("UnicastBytesReceived 4294967296", BSS, "UnicastBytesReceived", 4294967296, False),
    ("LastDataDownlinkRate -1", STA_AT, "LastDataDownlinkRate", -1, False),
    ("LastChange -1", BSS, "LastChange", -1, False),
    ("LastConnectTime as text", STA_AT, "LastConnectTime", "60", False),
    ("BackhaulPHYRate 4294967296", DEVICE, "BackhaulPHYRate", 4294967296, False),
    ("ErrorsReceived null", STA_AT, "ErrorsReceived", None, True),
    ("Enabled as 1", RADIO, "Enabled", 1, False),
    ("BackhaulMediaType of no name", DEVICE, "BackhaulMediaType", "IEEE 802.11", False),
    ("BackhaulMediaType Ethernet", DEVICE, "BackhaulMediaType", "IEEE 802.3ab", True),
    ("ControllerOperationMode of no name", DEVICE, "ControllerOperationMode", "On", False),
    # required members
    ("no Network", (), "wfa-dataelements:Network", GONE, False),
    ("no Network.ID", NETWORK, "ID", GONE, False),
    ("no Network.TimeStamp", NETWORK, "TimeStamp", GONE, False),
    ("no ControllerID, optional", NETWORK, "ControllerID", GONE, True),
    ("no Device.ID", DEVICE, "ID", GONE, False),
    ("no RadioList", DEVICE, "RadioList", GONE, False),
    ("no Capabilities", RADIO, "Capabilities", GONE, False),
    ("no Noise", RADIO, "Noise", GONE, False),
    ("no NonOperable", OPCLASS, "NonOperable", GONE, False),
    ("no CurrentOperatingClasses TimeStamp", CURRENT, "TimeStamp", GONE, False),
    ("no UnicastBytesSent", BSS, "UnicastBytesSent", GONE, False),
    ("no LastChange", BSS, "LastChange", GONE, False),
    ("no FronthaulUse, optional", BSS, "FronthaulUse", GONE, True),
    ("no RetransCount", STA_AT, "RetransCount", GONE, False),
    ("no ErrorsReceived, optional", STA_AT, "ErrorsReceived", GONE, True),
    # MACs and times of the wrong form
    ("a MAC in capitals", DEVICE, "ID", "02:76:6E:00:00:0A", True),
    ("a MAC of five octets", DEVICE, "ID", "02:76:6e:00:00", False),
    ("a MAC of seven octets", DEVICE, "ID", "02:76:6e:00:00:00:00", False),
    ("a MAC with dashes", STA_AT, "MACAddress", "02-c1-1e-00-00-01", False),
    ("a MAC with a single digit", BSS, "BSSID", "2:76:6e:10:00:01", False),
    ("a MAC with three digits", BSS, "BSSID", "02:76:6e:10:00:001", False),
    ("a MAC with no hex digit", NETWORK, "ControllerID", "02:76:6e:00:00:0g", False),
    ("a MAC with a line end", DEVICE, "BackhaulALID", "02:76:6e:00:00:00\n", False),
    ("a time with an offset", NETWORK, "TimeStamp", "2027-01-04T16:08:24+01:00", True),
    ("a time without a zone", NETWORK, "TimeStamp", "2027-01-04T15:08:24.632", False),
    ("a time with a blank", STA_AT, "TimeStamp", "2027-01-04 15:08:24Z", False),
    ("a time with a line end", BSS, "TimeStamp", T + "\n", False),
]

NOTIFICATION_ROWS = [
    ("association", "a member of the event", ("wfa-dataelements:AssociationEvent",), "Extra", 1, False),
    ("association", "a member of AssocData", ASSOC, "SSID", "vorn-home", False),
    ("association", "no StatusCode, optional", ASSOC, "StatusCode", GONE, True),
    ("association", "StatusCode 65536", ASSOC, "StatusCode", 65536, False),
    ("association", "no BSSID", ASSOC, "BSSID", GONE, False),
    ("association", "a BSSID of the wrong form", ASSOC, "BSSID", "02:76:6e:10:00", False),
    ("association", "no eventTime", (), "eventTime", GONE, False),
    ("association", "a second event", (), "wfa-dataelements:FailedConnectionEvent",
     NOTIFICATIONS["failed connection"]["wfa-dataelements:FailedConnectionEvent"], False),
    ("association", "an event the model does not name", (), "wfa-dataelements:SteerEvent", {}, False),
    ("association", "no event", (), "wfa-dataelements:AssociationEvent", GONE, False),
    ("disassociation", "no ErrorsSent", DISASSOC, "ErrorsSent", GONE, False),
    ("disassociation", "no PacketsReceived", DISASSOC, "PacketsReceived", GONE, False),
    ("disassociation", "no ReasonCode, optional", DISASSOC, "ReasonCode", GONE, True),
    ("disassociation", "BytesReceived 4294967296", DISASSOC, "BytesReceived", 4294967296, False),
    ("disassociation", "a member of DisassocData", DISASSOC, "SignalStrength", 140, False),
    ("failed connection", "no StatusCode", FAILED, "StatusCode", GONE, False),
    ("failed connection", "StatusCode 65535", FAILED, "StatusCode", 65535, True),
    ("failed connection", "StatusCode -1", FAILED, "StatusCode", -1, False),
    ("failed connection", "a BSSID, which the model does not name here", FAILED, "BSSID", BSSID, False),
]


class Schema(unittest.TestCase):
    def test_the_schema_is_a_valid_schema(self):
        dataelements.validator().check_schema(dataelements.SCHEMA)

    def test_a_hand_written_document_passes(self):
        self.assertEqual(dataelements.problems(document(), "document"), [])
        self.assertEqual(dataelements.problems(document()), [], "a document or a notification")

    def test_each_notification_passes(self):
        for name, event in NOTIFICATIONS.items():
            with self.subTest(name):
                self.assertEqual(dataelements.problems(event, "notification"), [])
                self.assertEqual(dataelements.problems(event), [])
                self.assertNotEqual(dataelements.problems(event, "document"), [], "no document")

    def test_document_rows(self):
        check = dataelements.validator("document")
        for what, path, key, value, valid in DOCUMENT_ROWS:
            with self.subTest(what):
                self.assertEqual(check.is_valid(changed(document(), path, key, value)), valid)

    def test_notification_rows(self):
        check = dataelements.validator("notification")
        for event, what, path, key, value, valid in NOTIFICATION_ROWS:
            with self.subTest(f"{event}: {what}"):
                self.assertEqual(check.is_valid(changed(NOTIFICATIONS[event], path, key, value)), valid)


class Counts(unittest.TestCase):
    def test_counts_of_the_hand_written_document_agree(self):
        self.assertEqual(dataelements.count_mismatches(document()), [])

    def test_each_count_that_is_not_its_lists_length_is_named(self):
        rows = [
            (NETWORK, "NumberOfDevices", 3, "$.wfa-dataelements:Network: NumberOfDevices 3, DeviceList has 2"),
            (DEVICE, "NumberOfRadios", 0,
             "$.wfa-dataelements:Network.DeviceList[0]: NumberOfRadios 0, RadioList has 1"),
            (RADIO, "NumberOfBSS", 2,
             "$.wfa-dataelements:Network.DeviceList[0].RadioList[0]: NumberOfBSS 2, BSSList has 1"),
            (RADIO, "NumberOfCurrOpClass", 0, "$.wfa-dataelements:Network.DeviceList[0].RadioList[0]: "
             "NumberOfCurrOpClass 0, CurrentOperatingClasses has 1"),
            (RADIO + ("Capabilities",), "NumberOfOpClass", 1,
             "$.wfa-dataelements:Network.DeviceList[0].RadioList[0].Capabilities: "
             "NumberOfOpClass 1, OperatingClasses has 2"),
            (OPCLASS, "NumberOfNonOperChan", 3, "$.wfa-dataelements:Network.DeviceList[0].RadioList[0]"
             ".Capabilities.OperatingClasses[0]: NumberOfNonOperChan 3, NonOperable has 2"),
            (BSS, "STAList", [], "$.wfa-dataelements:Network.DeviceList[0].RadioList[0].BSSList[0]: "
             "NumberOfSTA 1, STAList has 0"),
        ]
        for path, key, value, message in rows:
            with self.subTest(key):
                doc = changed(document(), path, key, value)
                self.assertTrue(dataelements.validator("document").is_valid(doc), "the schema cannot see it")
                self.assertEqual(dataelements.count_mismatches(doc), [message])
                self.assertEqual(dataelements.problems(doc), [message])

    def test_every_mismatch_is_named_not_the_first_alone(self):
        doc = changed(changed(document(), NETWORK, "NumberOfDevices", 1), BSS, "NumberOfSTA", 0)
        self.assertEqual(len(dataelements.count_mismatches(doc)), 2)


if __name__ == "__main__":
    unittest.main()
