"""What the page shows of a session's attributes: the facts the build
generated from the tables (attributes.json), for one model."""

import json
import os
from typing import Any, Dict, List, Optional

FACTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "attributes.json")


class Facts:
    """attributes.json: groups, models, languages and every attribute."""

    def __init__(self, path: str = FACTS_FILE) -> None:
        with open(path, encoding="utf-8") as stream:
            table = json.load(stream)
        self.groups: List[str] = table["groups"]
        self.models: Dict[str, Dict[str, Any]] = table["models"]
        self.languages: List[Dict[str, str]] = table["languages"]
        self.attributes: Dict[str, Dict[str, Any]] = {a["name"]: a for a in table["attributes"]}

    def model_of_product(self, product: str) -> Optional[str]:
        """The model label of a product name such as "PXIe-GA (2CH)"."""
        for label, model in self.models.items():
            if model["product"] == product:
                return label
        return None

    def field(self, name: str, model: Optional[str]) -> Dict[str, Any]:
        """One attribute as the page shows it on this model (the facts every
        model shares, or, for an unknown model, the first model's)."""
        attribute = self.attributes[name]
        facts = attribute["models"]
        fact = facts.get("*") or facts.get(model or "") or next(iter(facts.values()))
        shown = {key: attribute[key] for key in ("name", "c_name", "type", "scope", "writable",
                                                  "unit", "notes", "choices")}
        shown.update(fact)
        if "*" not in facts and model not in facts:
            shown["accepted"] = "as the device accepts"
        return shown

    def layout(self, model: Optional[str]) -> List[Dict[str, Any]]:
        """The groups in the header's order, each with its session and its
        channel attributes in the table's order."""
        groups = []
        for title in self.groups:
            members = [self.field(name, model) for name, attribute in self.attributes.items()
                       if attribute["group"] == title]
            groups.append({"title": title,
                           "session": [f for f in members if f["scope"] == "session"],
                           "channel": [f for f in members if f["scope"] == "channel"]})
        return groups
