# SPDX-License-Identifier: MIT
"""The standard data model's schema (dataelements.schema.json) and the one
rule of the model that JSON Schema cannot state: each count equals the length
of its list. problems() gives both, for documents and notifications."""
import json
import os

import jsonschema

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dataelements.schema.json")

with open(SCHEMA_PATH, encoding="utf-8") as f:
    SCHEMA = json.load(f)

# Each count and the list it counts; the pair is always in one object.
COUNTED = {
    "NumberOfDevices": "DeviceList",
    "NumberOfRadios": "RadioList",
    "NumberOfCurrOpClass": "CurrentOperatingClasses",
    "NumberOfBSS": "BSSList",
    "NumberOfSTA": "STAList",
    "NumberOfOpClass": "OperatingClasses",
    "NumberOfNonOperChan": "NonOperable",
}


def validator(kind=None):
    """A validator of a "document", of a "notification", or (None) of either."""
    schema = SCHEMA if kind is None else {"$schema": SCHEMA["$schema"], "$defs": SCHEMA["$defs"],
                                          "$ref": "#/$defs/" + kind}
    return jsonschema.Draft202012Validator(schema)


def count_mismatches(instance, path="$"):
    """"<path>: NumberOfX n, X has m" for every count that is not the length of
    its list, anywhere in instance; [] when all agree."""
    found = []
    if isinstance(instance, dict):
        for count, listed in COUNTED.items():
            n, items = instance.get(count), instance.get(listed)
            if isinstance(n, int) and isinstance(items, list) and n != len(items):
                found.append(f"{path}: {count} {n}, {listed} has {len(items)}")
        for key, value in instance.items():
            found += count_mismatches(value, f"{path}.{key}")
    elif isinstance(instance, list):
        for i, value in enumerate(instance):
            found += count_mismatches(value, f"{path}[{i}]")
    return found


def problems(instance, kind=None):
    """Every schema error (its path and message) and every count mismatch."""
    errors = sorted(validator(kind).iter_errors(instance), key=lambda e: list(e.absolute_path))
    return [f"$.{'.'.join(map(str, e.absolute_path))}: {e.message}" for e in errors] + count_mismatches(instance)
