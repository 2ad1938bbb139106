local s = 0
for i = 1, 8000 do
  for j = 1, 10000 do
    s = s + i * j
  end
end
print(s)
