"""End-to-end harness: a private desktop (Xvfb, openbox), a mock RavoQuelm service, a fake
default browser and the real program, all torn down when a test ends."""
