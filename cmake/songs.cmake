# Songs (GDM modules generated from the scores in songs/) and the driver items.
