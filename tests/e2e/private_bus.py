"""Connecting the tests' own D-Bus programs to a private bus by its address."""
from gi.repository import Gio


def connect(address):
    """A connection to the message bus at `address`, with a name of its own on it."""
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
