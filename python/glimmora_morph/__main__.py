"""python -m glimmora_morph: the same as the glimmora-morph command."""
import sys

from glimmora_morph import main

sys.exit(main())
